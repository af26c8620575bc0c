// What window_lister and its measuring hook (text_measure.cpp) share: the
// message the hook answers and the block it writes its measure into.
#pragma once

// Registered with RegisterWindowMessageW by both sides.
constexpr wchar_t kMeasureMessage[] = L"TarnwellInspectorMeasureText";
// A named block of shared memory, made by window_lister.
constexpr wchar_t kBlockName[] = L"Local\\TarnwellInspectorTextMeasure";

// In pixels. measured is 0 for a control whose text is not measured.
struct TextMeasure {
    int measured;
    int needWidth, needHeight;
    int haveWidth, haveHeight;
};
