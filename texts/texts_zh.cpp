// Every text in Chinese: one row per MessageId, in the enumeration's order.
// {0}, {1}, ... are the message's arguments. The window and the JSON report
// show these; so does the command line for a Chinese-speaking user.
#include "texts/table.h"

namespace tw::texts {

namespace {

using enum MessageId;

constexpr Table kChinese = {{
    {Text, ""},
    {Joined, ""},
    {ReasonWithoutPath, ""},
    {Bilingual, ""},

    {OpReadStatus, "读取文件状态"},
    {OpSetAttributes, "设置文件属性"},
    {OpSetPermissions, "设置文件权限"},
    {OpSetTimes, "设置文件时间"},
    {OpOpen, "打开文件"},
    {OpMeasure, "获取文件大小"},
    {OpRead, "读取文件"},
    {OpWrite, "写入文件"},
    {OpFlush, "将文件写入磁盘"},
    {OpClose, "关闭文件"},
    {OpReplace, "替换文件"},
    {OpRemove, "删除文件"},
    {OpCreate, "创建文件"},
    {OpCreateTemporaryBeside, "在此文件旁创建临时文件"},
    {OpCreateUniqueIn, "在此目录中创建临时文件"},
    {OpCreateFolder, "创建目录"},
    {OpOpenFolder, "打开目录"},
    {OpFlushFolder, "将目录写入磁盘"},
    {OpLoadDynamicLibrary, "载入库文件"},
    {OpLocate, "确定程序位置"},
    {OpStart, "启动程序"},
    {OpRemoveFolder, "删除目录"},
    {OpListProcesses, "列出正在运行的程序"},
    {FileErrorText, "无法{0}：{1}\n{2}"},
    {ErrorCode, "（错误代码 {0}）"},
    {CloudFileUnavailable,
     "OneDrive 无法提供这个文件（它可能只保存在云端，而 OneDrive 没有运行或没有联网）。"
     "请启动 OneDrive 并等它同步完成后再试；或者在资源管理器中右键单击存档目录，"
     "选择“始终保留在此设备上”。"},
    {LockedByUnknownProgram,
     "文件正被另一个程序占用（Windows 没有说明是哪个程序）。"
     "请关闭可能打开它的程序（例如游戏、杀毒软件或网盘同步程序）后再试。"},
    {LockedByPrograms, "文件正被以下程序占用：{0}。请关闭这些程序后再试。"},
    {ProcessName, "{0}（进程 {1}）"},
    {ProcessNameWithImage, "{0}（进程 {1}，{2}）"},
    {ListSeparator, "、"},
    {FileNotRegular, "这不是普通文件，而是管道、设备、套接字或目录，没有读取它"},
    {FileTooLarge, "文件有 {0} 字节，超过了 Tarnwell 接受的上限 {1} 字节，没有读取它"},

    {SaveTooShort, "存档文件 {0} 只有 {1} 字节，太短，无法确定它的剧本"},
    {SaveIsLink, "存档文件 {0} 是链接或有多个文件名（硬链接），为安全起见保持原样：改写它会改动与它相连的文件，或断开链接"},
    {MarkerMissing, "没有找到压缩标志：{0}"},
    {MarkerMissingInSave, "存档文件 {0}"},
    {MarkerMissingInScenario, "剧本文件 {0}"},
    {MarkerMissingInBoth, "{0}，以及{1}"},
    {MarkerMissingInSavePath, "没有找到压缩标志：{0}"},
    {ScenarioBlockTooShort, "剧本文件 {0} 的数据块比它的 12 字节块头还短"},
    {CodecNotLoaded, "压缩库没有载入，无法解码存档文件 {0}"},
    {SaveDecodeFailed, "压缩库无法解码存档文件 {0} 的数据块"},
    {SaveDecodedLength, "压缩库从存档文件 {0} 解码出 {1} 字节，而数据块标明的是 {2} 字节"},
    {SaveStreamEnds, "存档文件 {0} 的解码数据在各段结束之前就结束了，无法识别其结构"},
    {SaveEncodeFailed, "压缩库无法编码存档文件 {0} 的新数据"},
    {SaveRoundTripFailed, "压缩库为存档文件 {0} 生成的新数据块无法解码回改写后的数据"},
    {SaveNewBlockTooShort,
     "压缩库为存档文件 {0} 生成的新数据块只有 {1} 字节，在 {2} "
     "字节的前缀之后太短，压缩标志将无法再被找到"},
    {SaveChangedDuringRun,
     "存档文件 {0} 在同步过程中被改动过（游戏或玩家又保存了它），为了不丢失新的进度，"
     "没有改写它，也没有备份它"},
    {SaveBackupFailed, "无法为存档文件 {0} 做备份，所以没有改写它：{1}"},
    {SaveWrittenUnconfirmed,
     "存档文件 {0} 已经同步，但无法确认它已可靠地写入磁盘（断电后它可能变回原来的存档）：{1}"},
    {ScenarioDecodeFailed, "压缩库无法解码剧本文件 {0} 的数据块"},
    {ScenarioDecodedLength, "压缩库从剧本文件 {0} 解码出 {1} 字节，而数据块标明的是 {2} 字节"},
    {ScenarioStreamEnds, "剧本文件 {0} 的解码数据在各段结束之前就结束了，无法识别其结构"},
    {SaveDecodedTooLarge,
     "存档文件 {0} 的数据块标明解码后有 {1} 字节，超过了 Tarnwell 接受的上限 {2} 字节，没有解码它"},
    {ScenarioDecodedTooLarge,
     "剧本文件 {0} 的数据块标明解码后有 {1} 字节，超过了 Tarnwell 接受的上限 {2} 字节，没有解码它"},

    {WorkerExportMissing, "压缩库进程载入的压缩库 {0} 没有导出 {1}"},
    {WorkerCannotLoad, "压缩库进程无法载入压缩库 {0}：{1}"},
    {WorkerTimedOut, "处理存档文件 {0} 时压缩库进程在 {1} 秒内没有应答，已被终止"},
    {WorkerExited, "处理存档文件 {0} 时压缩库进程意外退出"},
    {WorkerReplyGarbled, "处理存档文件 {0} 时压缩库进程的应答无法识别，已被终止"},
    {WorkerOutOfMemory, "处理存档文件 {0} 时内存不足"},
    {WorkerInternalErrorWith, "处理存档文件 {0} 时发生内部错误（{1}）"},
    {WorkerInternalError, "处理存档文件 {0} 时发生内部错误"},
    {WorkerCannotStart, "无法启动压缩库进程来处理存档文件 {0}：{1}"},

    {GameRunning,
     "游戏正在运行：{0}\n游戏会在下次存档或退出时写回它已载入的存档，覆盖同步的结果。"
     "请先关闭游戏，再同步存档。\n没有改动任何存档。"},
    {GameRunningBeforeRestore, "游戏正在运行：{0}\n游戏会在下次存档或退出时写回它已载入的存档，覆盖恢复的结果。请先关闭游戏，再恢复存档。\n没有改动任何存档。"},
    {GameStarted, "同步期间游戏启动了：{0}。请先关闭游戏，再同步其余的存档。"},
    {GameUnknown,
     "无法列出正在运行的程序，因此无法确定游戏是否正在运行：{0}"
     "\n游戏如果正在运行，会在下次存档或退出时写回它已载入的存档，覆盖同步的结果。"
     "请确认游戏已经关闭后再试。\n没有改动任何存档。"},
    {GameUnknownDuringRun,
     "同步期间无法列出正在运行的程序，不能确定游戏没有启动：{0}。"
     "请确认游戏已经关闭后，再同步其余的存档。"},
    {GameStartedDuringRestore, "恢复期间游戏启动了：{0}。这个存档没有恢复，请先关闭游戏，再恢复它。"},
    {WriteRefused, "无法在这个目录中写入文件：{0}\n{1}"},
    {WriteRefusedByWindows,
     "\n\nWindows 拒绝了本程序在这个目录中写入。{0}"
     "\n如需允许本程序：打开“Windows 安全中心”，选择“病毒和威胁防护”，"
     "在“勒索软件防护”下选择“管理勒索软件防护”，再选择“通过受控文件夹访问允许应用”，"
     "点击“添加允许的应用”>“浏览所有应用”，选中下面这个程序：\n{1}\n然后再同步。"},
    {WriteRefusedProtectionOff,
     "\n\nWindows 拒绝了本程序在这个目录中写入。这台电脑没有开启 Windows "
     "的勒索软件防护（受控文件夹访问），所以原因在这个目录的权限："
     "它可能是只读的网络共享，或者你的 Windows 账户没有写入它的权限。"
     "\n请在资源管理器中右键单击这个目录，选择“属性”，在“安全”选项卡中确认你的账户"
     "可以“写入”（网络共享请找它的管理员）；或者把存档目录移到可以写入的地方，"
     "然后再同步。"},
    {ProtectionOn,
     "这台电脑开启了 Windows 的勒索软件防护（受控文件夹访问），它很可能阻止了本程序。"},
    {ProtectionMaybe, "这可能是 Windows 的勒索软件防护（受控文件夹访问）阻止了本程序。"},
    {WriteRefusedCheckPermissions, "\n请检查这个目录的权限。"},
    {NothingChanged, "\n没有改动任何存档。"},
    {FolderMissing, "没有找到存档目录：{0}\n没有同步任何存档。"},
    {FolderUnreadable, "无法读取存档目录中的文件列表：{0}\n{1}\n没有同步任何存档。"},
    {NoSaves, "存档目录中没有找到.n14存档：{0}\n没有同步任何存档。"},
    {StoppedByFileError, "同步在存档 {0} 处因文件错误而停止，此后的存档没有改动。\n{1}"},
    {StoppedByGameStarted, "同步期间游戏启动了：{1}\n同步在存档 {0} 之前停止，这个存档和此后的存档都没有改动。请先关闭游戏，再同步其余的存档。"},
    {Completion, "所有同步已经完成！"},
    {CompletionWithProblems,
     "同步已经结束，但并非所有存档都已同步：共{0}个存档，{1}个被跳过，{2}个失败。"},
    {RunInterrupted, "同步已被中止：{0}个存档已处理，{1}个存档没有处理，保持原样。"},
    {ClosingSaveFolder, "\n\n存档目录：{0}"},
    {ClosingNotSynchronised, "\n\n没有同步的存档："},
    {ClosingSkippedSave, "\n{0}（已跳过）"},
    {ClosingFailedSave, "\n{0}（失败）"},
    {ClosingReason, "：{0}"},
    {ClosingMoreNotSynchronised, "\n……另有{0}个存档没有同步。"},
    {ClosingNotReached, "\n\n没有处理的存档："},
    {ClosingMoreNotReached, "\n……另有{0}个。"},
    {ClosingUnconfirmed, "\n\n已经同步、但无法确认已可靠地写入磁盘的存档："},
    {ClosingUnconfirmedSave, "\n{0}（已同步，未能确认写入磁盘）"},
    {ClosingReached, "\n\n已处理的存档："},
    {ClosingReadOnlyCleared, "\n\n这些存档原来是只读的，同步时清除了只读标记："},
    {ClosingBackupSet,
     "\n\n改写前的存档已备份到存档目录下的 {0}"
     "\n如需恢复，请在窗口的系统菜单中选择“备份管理”，或运行 tarnwell-cli restore。"},
    {MissingMarker, "错误!没有找到压缩标志"},
    {ConfirmQuestion,
     "备份询问\n这将修改存档，您确定已经备份了存档么？\n输入 y 将立刻同步存档\n"
     "输入 n 将取消本次操作"},
    {MissingGame, "没有找到NOBU14.exe，请将我放到游戏根目录！"},

    {BackupNameNotUtf8, "存档的文件名不是有效的 UTF-8 文本，无法记入备份清单"},
    {BackupNameNotPlain, "存档的文件名含有 \\ 或 :，Windows 会把它当作路径的一部分，无法记入备份清单"},
    {BackupTooManySameName, "太多同名备份"},
    {BackupCopyMismatch, "备份副本与存档内容不一致"},
    {RestoreCopyDamaged, "备份副本已损坏（与清单中的校验值不符），没有使用：{0}"},
    {RestoreChangedSince, "存档在那次同步之后又被保存过，恢复会丢失新的进度，所以没有恢复：{0}"},
    {RestoreChangedDuringRestore, "存档在恢复过程中又被保存过，恢复会丢失新的进度，所以没有恢复：{0}"},
    {RestoredWithoutStatus, "存档已恢复，但无法恢复它原来的属性和时间：{0}"},
    {RestoredUnconfirmed,
     "已恢复存档 {0}，但无法确认它已可靠地写入磁盘（断电后它可能变回恢复前的存档）：{1}"},
    {RestoreSummary, "备份 {0} 中共有{1}个存档，{2}个已经恢复。"},
    {RestoreDryRunSummary, "检查存档：备份 {0} 中共有{1}个存档，{2}个可以恢复。"},
    {RestoreChosenSummary, "备份 {0} 中选中了{1}个存档，{2}个已经恢复。"},
    {RestoreChosenDryRunSummary, "检查存档：备份 {0} 中选中了{1}个存档，{2}个可以恢复。"},
    {RestoreSteamNote,
     "\n\n恢复的存档已标上现在的时间。如果 Steam 在下次启动游戏时询问保留哪一份存档，"
     "请选择本地文件。"},
    {SetIntact, "完整"},
    {SetDamagedCopy, "有副本损坏"},
    {SetUnreadableCopy, "暂时无法读取（{0}）"},
    {SetManifestUnreadable, "清单无法读取"},
    {CopyMissing, "备份副本不存在"},
    {CopyMismatch, "备份副本与清单中的校验值不符"},
    {CopyIsLink, "备份副本是链接或有多个文件名（硬链接），为安全起见不经由它读取"},
    {CopyUnreadable, "备份副本暂时无法读取：{0}"},
    {SaveUnreadable, "存档暂时无法读取：{0}"},
    {OutlookRestorable, "可以恢复"},
    {OutlookAlreadyAsBackedUp, "已是备份中的版本"},
    {OutlookChangedSince, "同步后又保存过"},
    {OutlookDamagedCopy, "副本损坏"},
    {OutlookUnreadable, "暂时无法读取"},
    {ManifestBadNumber, "清单中的{0}不是有效的整数：{1}"},
    {ManifestUnknownFormat, "清单格式 {0} 无法识别"},
    {ManifestBadFileName, "清单中的文件名无效：{0} / {1}"},
    {ManifestNamesTwice, "清单两次列出同一个文件：{0}"},
    {ManifestTooDeep, "清单的嵌套超过了 {0} 层"},
    {ManifestOutOfMemory, "读取清单时内存不足"},
    {ManifestUnreadable, "清单无法读取：{0}"},
    {FolderBusy, "存档目录正在被 {0}使用：{1}\n同一时间只能有一个程序读写同一个存档目录，请等它结束后再试。\n没有改动任何存档。"},
    {FolderHolder, "{0}（进程 {1}，从 {2} 起）"},
    {FolderHolderUnknown, "另一个 Tarnwell 程序"},

    {RestoreKeptIn,
     "\n\n恢复前这些存档的内容已先备份到 {0}；用这个备份恢复，即可撤销这次恢复。"},
    {RestoreKeepFailed, "无法先把存档现在的内容备份下来，所以没有恢复它：{0}\n{1}"},
    {RestoreAdviceCommand,
     "\n确实要恢复它时（它现在的内容会先备份到一个新的备份中），可用命令："
     "tarnwell-cli restore --from {0} --only {1} --force{2}"},
    {RestoreAdviceManager,
     "\n确实要恢复它时：在系统菜单的“备份管理”中选择备份 {0}，在下面的存档列表中选择 {1}，"
     "按“恢复选中的存档”；第二个问题会列出将被覆盖的新进度，回答“是”后，"
     "它现在的内容会先备份到一个新的备份中，再恢复。"},
    {SetMadeByRun, "同步"},
    {SetMadeByRestore, "恢复 {0} 前"},
    {SetHoldsBeforeRun, "同步前的存档"},
    {SetHoldsBeforeRestore, "恢复前的存档"},
    {ManagerMadeByColumn, "来源"},
    {ManagerNewerPlayQuestion,
     "选中的存档中，这些在那次同步之后又保存过：{0}\n\n"
     "要连它们一起恢复吗？恢复会覆盖这些新的进度；覆盖之前，它们现在的内容会先备份到"
     "一个新的备份中，之后可以在备份管理中用那个备份找回。\n"
     "选“否”则只恢复其他选中的存档。"},
    {CliSetNotInSaveFolder,
     "{0} 不是这个存档目录的备份：--from、--delete 和 --show 只接受 {1} 中的备份（它的名称或路径）"},

    {StartupCannotCreatePackage, "无法创建配置包文件：{0}"},
    {StartupNoPackage, "程序中没有配置包（资源 DATA 131）"},
    {StartupCannotWritePackage, "无法写入配置包文件：{0}"},
    {StartupCannotReadPackage, "无法读取配置包：{0}"},
    {StartupNoRecordFile, "配置包中没有 \"dlluse.txt\""},
    {StartupCannotExtractRecordFile, "无法解出 \"dlluse.txt\"：{0}"},
    {StartupNotRecordText, "\"dlluse.txt\" 不是记录文本（没有字节顺序标记）"},
    {StartupTooFewRecords, "\"dlluse.txt\" 只有 {0} 条记录，至少需要四条"},
    {StartupCannotLoadCodec,
     "无法载入压缩库 {0}，所在目录：{1}\n{2}\n"
     "请确认这个文件在这个目录中（与 NOBU14.exe 在一起）并且完整：可以重新安装汉化补丁，"
     "或从它的压缩包中把这个文件重新解压到游戏目录。安全软件如果拦截了它，请允许它。"
     "\n在此之前不能同步或检查存档；备份管理仍可使用。"},
    {StartupCodecExportMissing, "压缩库 {0} 没有导出函数 {1}"},
    {StartupNoProgramFolder, "无法确定程序所在的目录：{0}"},

    {WindowBrowseTitle, "请设置存档目录"},
    {WindowCheckNeedsCodec, "压缩库没有载入，无法检查存档。"},
    {WindowChecking, "正在检查 {0}/{1}：{2}"},
    {WindowSynchronising, "正在同步 {0}/{1}：{2}"},
    {WindowProcessed, "已处理 {0}/{1}"},
    {WindowMarkerMissingFor, "{0}：没有找到压缩标志"},
    {WindowSyncStopped, "同步已停止"},
    {WindowSyncUnavailable, "一键同步不可用：启动没有完成（原因见启动时的提示）"},
    {WindowSyncNeedsCodec, "一键同步不可用：没有载入压缩库 {0}"},
    {WindowCloseDuringSync, "同步正在进行中。\n现在关闭的话，正在处理的存档最多再等几秒钟，来不及处理完的和其余的存档都保持原样。\n确定要停止同步并关闭吗？"},
    {WindowStopping, "正在停止……"},
    {WindowBusy, "同步、检查或恢复正在进行中，请等它结束后再试。"},
    {WindowRestoring, "正在恢复备份……"},
    {WindowCheckDone, "检查完毕"},
    {WindowCheckStoppedByFileError, "检查在存档 {0} 处因文件错误而停止。{1}"},
    {WindowCannotRestore, "无法恢复备份：{0}"},
    {WindowSaveFolder, "存档目录：{0}"},
    {WindowColumnSave, "存档"},
    {WindowColumnStatus, "状态"},
    {WindowColumnScenario, "剧本文件"},
    {WindowColumnTextsToRewrite, "将改写的文本"},
    {WindowColumnReason, "原因"},
    {WindowNeedsSync, "需要同步"},
    {WindowUpToDate, "已是最新"},
    {WindowWillSkip, "将跳过"},
    {WindowCannotSync, "无法同步"},
    {WindowRowsCopied, "已将{0}行复制到剪贴板。"},
    {WindowCannotCopy, "无法复制到剪贴板：{0}"},
    {WindowColumnTime, "时间"},
    {WindowColumnSaves, "存档数"},
    {WindowColumnIntegrity, "完整性"},
    {WindowColumnFolder, "文件夹"},
    {WindowColumnOnRestore, "恢复时"},
    {WindowColumnNote, "说明"},
    {WindowSetDescription, "{0}（{1}，共{2}个存档）"},
    {WindowCannotReadSets, "无法读取备份：{0}"},
    {WindowSetChecking, "正在检查……"},
    {WindowNoSets, "（这个存档目录还没有备份）"},
    {WindowSavesUnknown, "（清单无法读取，不知道其中有哪些存档）"},
    {WindowChooseSet, "请先在列表中选择一个备份。"},
    {WindowSetCannotRestore, "这个备份无法恢复：{0}"},
    {WindowSetHoldsNoSaves, "其中没有存档"},
    {WindowChooseSaves, "请先在下面的存档列表中选择要恢复的存档。"},
    {WindowSetStillChecking, "这个备份还在检查中，请等它的存档列出后再选择。"},
    {WindowSaveWithReason, "{0}（{1}）"},
    {WindowRestoreSet, "将恢复备份 {0}。"},
    {WindowRestoreChosen, "将从备份 {0} 中恢复选中的{1}个存档：{2}"},
    {WindowRestoreDamaged, "\n\n这些存档的备份副本已损坏，不会恢复：{0}"},
    {WindowRestoreUnreadable, "\n\n这些存档的备份副本暂时无法读取，恢复时会再试一次：{0}"},
    {WindowRestoreChanged, "\n\n这些存档在那次同步之后又保存过，不会被覆盖：{0}"},
    {WindowRestoreQuestion, "\n\n这些存档将恢复为那次同步之前的内容；那次同步之后又保存过的存档不会被覆盖。\n确定要恢复吗？"},
    {WindowRestoreQuestionRestoreSet, "\n\n这个备份是恢复 {0} 时保存的，存的是那次恢复覆盖掉的存档。这些存档将回到那次恢复之前的内容，即撤销那次恢复；那次恢复之后又保存过的存档不会被覆盖。\n确定要恢复吗？"},
    {WindowRestoreCaption, "恢复备份"},
    {WindowCannotOpenFolder, "无法打开文件夹：{0}\n{1}"},
    {WindowCannotDeleteUnlisted, "这个备份的清单无法读取，不知道哪些文件属于它，所以不能删除：{0}\n可以用“打开文件夹”查看它。"},
    {WindowDeleteQuestion, "将删除备份 {0}：其中的备份副本和清单。文件夹中的其他文件会保留。\n\n删除后无法再用它恢复存档。确定要删除吗？"},
    {WindowDeleteCaption, "删除备份"},
    {WindowDeletedFolderStays, "备份已删除。文件夹中还有不属于备份的文件，所以文件夹保留：{0}"},
    {WindowDeletedPartly,
     "备份没有完全删除：{0}\n已删除 {1} 个副本；仍然保留：{2}\n下次在此存档目录同步、恢复或删除时会再试。"},
    {WindowCannotDelete, "无法删除备份：{0}"},

    {CliUsage,
     "用法：tarnwell-cli sync [--game DIR] [--saves DIR] [--codec FILE] [-y|--yes] [--dry-run]\n"
     "                         [--json] [--quiet] [--no-backup] [--jobs N] [--only NAME]...\n"
     "      tarnwell-cli restore [--saves DIR] [--from SET] [-y|--yes] [--force] [--dry-run]\n"
     "                            [--json] [--quiet] [--only NAME]...\n"
     "      tarnwell-cli backups [--saves DIR] [--json]\n"
     "      tarnwell-cli backups [--saves DIR] --show SET [--json]\n"
     "      tarnwell-cli backups [--saves DIR] --delete SET [-y|--yes]\n"
     "      tarnwell-cli about [--json]\n"
     "      tarnwell-cli -V|--version\n"
     "\n"
     "sync     改写存档目录中每个 *.n14 存档的文本，使之与游戏目录中安装的剧本文件一致；\n"
     "         改写前把这些存档备份到一个备份中\n"
     "restore  恢复最新的备份（或 SET）中的存档\n"
     "backups  列出存档目录的备份，最新的在前，以及它们的副本是否完整；加 --show 时列出一个备份中的\n"
     "         存档，以及恢复每个存档现在会怎样；加 --delete 时删除一个备份：\n"
     "         它的清单所列的副本、清单本身，以及随后已空的备份目录\n"
     "about    显示程序内配置包的说明文字和版本（也可用 --about）\n"
     "\n"
     "  --game DIR     游戏目录，其中有 NOBU14.exe 和 {1}（默认：本程序所在的目录）\n"
     "  --saves DIR    存档目录（默认：{0}）\n"
     "  --codec FILE   要载入的压缩库（默认：程序内记录文本指定的库，位于游戏目录中）\n"
     "  -y, --yes      改动存档或删除备份之前不再询问\n"
     "  --dry-run      检查存档：说明将会怎样做，不写入存档，也不询问\n"
     "  --json         在标准输出上以 JSON 输出报告\n"
     "  --quiet        只显示错误和最后的总结\n"
     "  --no-backup    不备份本次改写的存档\n"
     "  --jobs N       同时处理的存档数，1 到 64（默认：处理器核心数，最多 8）\n"
     "  --from SET     要恢复的备份：存档目录下 {2} 中的目录名，或备份目录的路径\n"
     "  --delete SET   要删除的备份，写法与 --from 相同\n"
     "  --show SET     要列出其中存档的备份，写法与 --from 相同\n"
     "  --only NAME    只处理存档目录（sync）或备份（restore）中这个文件名的存档；也可以给出\n"
     "                 存档目录中存档的路径；可多次给出\n"
     "  --force        那次同步之后又被保存过的存档也恢复\n"
     "  -h, --help     显示本说明\n"
     "  -V, --version  显示版本\n"
     "  --             选项到此为止：其后的词都不作为选项\n"
     "\n"
     "环境变量：TARNWELL_WORKER_TIMEOUT_MS，压缩库进程处理一个存档最多可用的毫秒数，\n"
     "超过后它被终止，这个存档失败（默认：120000）。\n"
     "\n"
     "退出码（所有命令相同）：\n"
     "  0    已完成，没有存档被跳过或失败\n"
     "  1    已完成，但有存档被跳过或失败、没有可同步的存档、有备份文件无法删除，\n"
     "       或者文件错误使操作停止\n"
     "  2    用法错误：命令行有误\n"
     "  3    请稍后再试：另一个 Tarnwell 程序正在使用存档目录、游戏正在运行，\n"
     "       或者现在无法列出正在运行的程序；没有改动任何东西\n"
     "  4    请先解决问题：启动失败（游戏目录中没有 NOBU14.exe、配置包或压缩库有误）、\n"
     "       存档目录不存在或不允许写入新文件，或者没有备份；没有改动任何东西\n"
     "  5    没有确认：回答了否，或者没有终端可以询问而又没有 --yes；没有改动任何东西\n"
     "  130  按下 Ctrl+C，正在处理的存档写完后停止\n"},
    {CliComplaint, "tarnwell-cli：{0}"},
    {CliUnknownCommand, "未知的命令 {0}"},
    {CliNoCommand, "没有给出命令"},
    {CliYesWithoutDelete, "--yes 只能与 --delete 一起使用"},
    {CliShowWithDelete, "--show 与 --delete 只能选用一个"},
    {CliUnexpectedArgument, "多余的参数 {0}"},
    {CliOptionNeedsValue, "{0} 需要一个值"},
    {CliOptionNeedsNonEmptyValue, "{0} 的值不能为空"},
    {CliOptionTakesNoValue, "{0} 不接受值"},
    {CliOptionGivenTwice, "{0} 只能给出一次"},
    {CliJobsOutOfRange, "--jobs 的值应是 1 到 64 之间的整数，而不是 {0}"},
    {CliBadCommandLine, "无法读取命令行"},
    {CliNoDocumentsFolder,
     "找不到“文档”目录（请设置 XDG_DOCUMENTS_DIR 或 HOME，或用 --saves DIR 指定存档目录）"},
    {CliStartupFailed, "启动失败：{0}"},
    {CliMissingGame, "没有找到NOBU14.exe，请将我放到游戏根目录！（{0}）"},
    {CliCannotReadPackage, "无法读取程序内的配置包：{0}"},
    {CliCannotReadSaveFolder, "无法读取存档目录：{0}"},
    {CliOnlyNotInFolder, "--only {0}：存档目录 {1} 中没有这个存档（请给出存档目录中 .n14 存档的文件名）"},
    {CliNoTerminalForSync,
     "同步将改动存档，但没有终端可以询问存档是否已经备份：确认备份之后，请加上 --yes 运行"},
    {CliDryRun, "检查存档：不会写入任何存档"},
    {CliCancelled, "已取消：没有改动任何存档"},
    {CliRunStopped, "错误：{0}\n同步在 {1} 处停止，此后的存档没有改动"},
    {CliProgress, "[已完成 {0}/{1} 个存档，{2}] "},
    {CliSaveSynchronised, "{0}：已同步（改动了 {1} 处文本，{2} 处原已与剧本相同，{3} 处保持原样）"},
    {CliSaveWouldBeSynchronised,
     "{0}：需要同步（将改动 {1} 处文本，{2} 处原已与剧本相同，{3} 处保持原样）"},
    {CliSaveUnchanged, "{0}：已是最新，无需改动（{1} 处文本与剧本相同，{2} 处保持原样）"},
    {CliSaveSkipped, "{0}（已跳过）"},
    {CliSaveFailed, "{0}（失败）"},
    {CliSaveReason, "：{0}"},
    {CliSaveBackup, "（备份：{0}）"},
    {CliScenarioFile, "（剧本文件 {0}）"},
    {CliNoSuchSet, "{1} 中没有备份 {0}，也没有这个路径的目录"},
    {CliSetIsLink, "{0} 是链接或目录交接点，不是备份：为安全起见不经由它读取、恢复或删除"},
    {CliNotASet, "{0} 不是备份：Tarnwell 以创建时间为每个备份命名（例如 20261214-113005Z），{1} 中没有这个名称的备份"},
    {CliCannotReadSet, "无法读取备份 {0}：{1}"},
    {CliCannotDeleteSet, "无法删除备份 {0}：{1}"},
    {CliNewestSetUnreadable,
     "无法读取最新的备份 {0}：{1}\n不会改为恢复更早的备份；要恢复其他备份，请用 --from 指定"},
    {CliCannotListSets, "无法列出 {0} 中的备份：{1}"},
    {CliSetPartlyDeleted,
     "备份 {0} 没有完全删除：已删除 {1} 个副本；仍然保留：{2}\n下次在此存档目录同步、恢复或删除时会再试"},
    {CliSetBeingDeleted, "{0} 正在删除中，仍有：{1}（下次在此存档目录同步、恢复或删除时完成）"},
    {CliNotOurSet, "这不是本程序的备份：{0}（{1}）"},
    {CliNoSetIn, "{0} 中没有备份"},
    {CliOnlyNotInSet, "--only {0}：备份 {1} 中没有这个存档（tarnwell-cli backups --show 列出其中的存档）"},
    {CliNoTerminalForRestore, "存档将被备份中的副本替换，但没有终端可以先询问：请加上 --yes 运行"},
    {CliRestoreQuestion,
     "将恢复备份 {0} 中的 {1} 个存档，存档目录中这些存档的当前内容将被备份时的内容替换。"
     "确定要恢复吗？"},
    {CliRestoreChosenQuestion,
     "将恢复备份 {0} 中选中的 {1} 个存档，存档目录中这些存档的当前内容将被备份时的内容替换。"
     "确定要恢复吗？"},
    {CliSaveRestored, "{0}：已恢复"},
    {CliSaveWouldBeRestored, "{0}：可以恢复"},
    {CliSaveAlreadyRestored, "{0}：已与备份相同"},
    {CliSaveLeftAlone, "{0}：没有恢复（{1}）"},
    {CliRestoreChangedSince, "之后又被保存过"},
    {CliRestoreDamagedCopy, "备份副本已损坏"},
    {CliRestoreFailed, "失败"},
    {CliRestoreReason, "：{0}"},
    {CliNoTerminalForDelete, "备份将被删除，但没有终端可以先询问：请加上 --yes 运行"},
    {CliDeleteQuestion,
     "将删除备份 {0}（{1} 个存档的备份副本及其清单），删除后无法用它恢复存档。确定要删除吗？"},
    {CliNothingDeleted, "已取消：没有删除任何文件"},
    {CliSetDeleted, "已删除备份 {0}：{1} 个副本、清单及其目录"},
    {CliSetDeletedFolderStays, "已删除备份 {0}：{1} 个副本及清单；目录中还有其他文件，所以保留"},
    {CliNoSaveFolder, "没有存档目录 {0}"},
    {CliJsonNotWithDelete, "--json 用于列出备份，不能与 --delete 一起使用"},
    {CliNoSets, "{0} 中没有备份"},
    {CliSetsIn, "{0} 中的备份，最新的在前："},
    {CliSetColumns, "目录\t时间\t存档\t字节\t来源\t完整性"},
    {CliSetUnreadable, "  （无法读取：{0}）"},
    {CliNotASetListed, "{0}  不是备份：名称不是 Tarnwell 所起"},
    {CliLinkNotASetListed, "{0}  不是备份：是链接或目录交接点，为安全起见不经由它读取"},
    {CliSetHeading, "备份 {0}（{1}，共{2}个存档，{3}）"},
    {CliOutlookReason, "：{0}"},

    {CheckSummary,
     "共{0}个存档：{1}个需要同步，{2}个已是最新，{3}个将跳过，{4}个无法同步。检查没有改动任何存档。"},
    {ClosingBackupSetNamedFolder,
     "\n\n改写前的存档已备份到存档目录下的 {0}\n如需恢复，请运行 tarnwell-cli restore --saves \"{1}\"。"},
    {RestoreCheckSummary,
     "检查：备份 {0} 中共有{1}个存档：{2}个可以恢复，{3}个已是备份中的版本，{4}个同步后又保存过，"
     "{5}个副本损坏，{6}个无法恢复。检查没有改动任何存档。"},
    {CliVersion, "Tarnwell {0} 版"},
    {BackupWithdrawFailed, "存档没有被改写，但备份 {0} 中仍列着它的副本（无法撤回：{1}）"},
    {DigestUnavailable, "系统的 SHA-256 校验功能无法使用"},
    // Trust: names and links refused.
    {LibraryPathNotAbsolute, "不是完整路径，不予载入"},
    {StartupCodecNameEmpty, "配置中的压缩库名称为空，没有载入任何库"},
    {StartupCodecNameHasDrive,
     "配置中的压缩库名称 {0} 含有盘符，只能是游戏目录中的文件名；没有载入任何库"},
    {StartupCodecNameHasParent,
     "配置中的压缩库名称 {0} 指向上级目录（\"..\"），只能是游戏目录中的文件名；没有载入任何库"},
    {StartupCodecNameHasSeparator,
     "配置中的压缩库名称 {0} 含有路径分隔符，只能是游戏目录中的文件名；没有载入任何库"},
    {StartupCodecNameHasStream,
     "配置中的压缩库名称 {0} 含有 \":\"（数据流），只能是游戏目录中的文件名；没有载入任何库"},
    {StartupCodecNameHasBadCharacter,
     "配置中的压缩库名称 {0} 含有文件名中不能有的字符；没有载入任何库"},
    {StartupCodecNameWrongEnding, "配置中的压缩库名称 {0} 不以 {1} 结尾；没有载入任何库"},
    {CliCodecNotAFile, "--codec 指定的 {0} 不是一个存在的文件"},
    {FolderIsLink, "{0} 是链接或目录交接点，为安全起见不经由它读写"},
    {FileIsLink, "{0} 是链接，为安全起见不经由它读写"},
    {FileHasOtherNames, "{0} 有多个文件名（硬链接），为安全起见不经由它读写"},
}};

static_assert(coversEveryMessageInOrder(kChinese),
              "texts_zh.cpp: one row per MessageId, in the order of message.h");

}  // namespace

const Table& chineseTable() { return kChinese; }

}  // namespace tw::texts
