#include "backup/save_replacement.h"

namespace tw::backup {

namespace {

using texts::Message;
using texts::MessageId;

// `error` with `note` after its own explanation; what it concerns (its
// operation, path, code, and whether another program held the file) stays.
platform::FileError withNote(const platform::FileError& error, const Message& note) {
    const Message own =
        error.detail().empty() ? Message(platform::systemErrorText(error.code())) : error.detail();
    platform::FileError noted(error.operation(), error.path(), error.code(),
                              Message::joined({own, "\n", note}));
    if (error.heldByAnother()) noted.markHeldByAnother();
    return noted;
}

// One save's replacement, from its first look to its withdrawal.
class Replacing {
  public:
    explicit Replacing(const SaveToReplace& replace) : replace_(replace) {}

    SaveReplaced run() {
        // A copy made ahead is this replacement's from here: named below, or
        // removed as it goes when the save is left as it was.
        std::optional<CopyOutcome> copiedAhead;
        if (replace_.copiedAhead) copiedAhead = std::move(*replace_.copiedAhead);
        // A save changed already gets no copy.
        if (!stillAsCompared()) return done_;
        if (replace_.keepIn && replace_.found) {
            try {
                done_.keptCopy = copiedAhead ? replace_.keepIn->name(copiedAhead->take())
                                             : replace_.keepIn->keep(replace_.save);
            } catch (const platform::FileError& error) {
                done_.outcome = ReplaceOutcome::NotKept;
                done_.notKept = error;
                return done_;
            }
        }
        const platform::FileStatus writable = platform::withoutReadOnly(replace_.newStatus);
        platform::Replacement replacement;
        try {
            if (replace_.found) {
                done_.readOnlyCleared = ClearReadOnly(replace_.save.savePath, replace_.save.status,
                                                      replace_.save.oldBytes);
            }
            // The last look, inside the replacement: after the new file is
            // written and flushed, right before the rename.
            replacement = platform::replaceFileAtomically(replace_.save.savePath,
                                                          replace_.save.newParts, writable, [this] {
                                                              looked_ = true;
                                                              lastLookPassed_ = false;
                                                              lastLookPassed_ = stillAsCompared();
                                                              return lastLookPassed_;
                                                          });
        } catch (const platform::FileError& error) {
            // Left as it was when it still holds the bytes compared, or when
            // the look itself failed (no rename follows a failed look). A save
            // that cannot be told keeps its copy named.
            bool leftAsItWas = looked_ && !lastLookPassed_;
            try {
                leftAsItWas = leftAsItWas || stillAsCompared();
            } catch (const platform::FileError&) {
            }
            if (!leftAsItWas) throw;
            const Message failedWithdrawal = leaveAsItWas();
            if (failedWithdrawal.empty()) throw;
            throw withNote(error, failedWithdrawal);
        }
        if (!replacement.replaced) {
            done_.withdrawalNote = leaveAsItWas();
            return done_;
        }
        done_.outcome = ReplaceOutcome::Replaced;
        done_.unconfirmed = replacement.unconfirmed;
        return done_;
    }

  private:
    bool stillAsCompared() const {
        return StillAsCompared(replace_.save.savePath,
                               replace_.found ? std::optional(replace_.save.status) : std::nullopt,
                               replace_.save.oldBytes);
    }

    // The save stays as it was (or as it was saved since): its read-only
    // mark goes back where asked, and its copy is taken back out of the set,
    // which then names no rewrite that did not happen. A withdrawal that
    // fails leaves the set naming the copy (the save still holds exactly its
    // bytes, so restoring it changes nothing); the note that says so is
    // returned, empty when the copy was withdrawn.
    Message leaveAsItWas() {
        if (done_.readOnlyCleared && replace_.readOnlyBack) {
            try {
                if (stillAsCompared())
                    platform::setFileStatus(replace_.save.savePath, replace_.save.status);
            } catch (const platform::FileError&) {
                // The replacement's error (or its refusal) is the one to report.
            }
        }
        if (done_.keptCopy.empty()) return {};
        done_.keptCopy.clear();
        const std::string set = replace_.keepIn->setPath();
        try {
            replace_.keepIn->withdraw(replace_.save.savePath);
            return {};
        } catch (const platform::FileError& error) {
            return Message(MessageId::BackupWithdrawFailed, {set, platform::errorText(error)});
        }
    }

    const SaveToReplace& replace_;
    SaveReplaced done_;
    bool looked_ = false;
    bool lastLookPassed_ = false;
};

}  // namespace

bool StillAsCompared(const std::string& path, const std::optional<platform::FileStatus>& status,
                     std::span<const uint8_t> bytes) {
    if (!status) return !platform::pathExists(path);
    return platform::stillAsRead(path, *status, bytes);
}

bool ClearReadOnly(const std::string& path, const platform::FileStatus& status,
                   std::span<const uint8_t> bytes) {
    if (!(status.attributes & platform::kAttrReadOnly) ||
        !platform::stillAsRead(path, status, bytes))
        return false;
    platform::setFileStatus(path, platform::withoutReadOnly(status));
    return true;
}

SaveReplaced ReplaceKeepingOldBytes(const SaveToReplace& replace) {
    return Replacing(replace).run();
}

}  // namespace tw::backup
