// The operating-system services Tarnwell's portable core needs, one header
// per family of services; this header only gathers them. posix/ and win32/
// implement them; nothing else in the core talks to the system directly.
//
// Paths and texts are UTF-8 std::string throughout the core; the Windows layer
// converts to UTF-16 at the system call and back.
//
//   paths.h       the separator, a folder's trailing separator, a file's name
//   file_error.h  FileError and the texts that explain it
//   files.h       one file: status, whole reads, the atomic replacement
//   digest.h      SHA-256 from the system's cryptography
//   held_files.h  the bounded wait for a file another program holds
//   file_lock.h   the lock of one writer per save folder
//   folders.h     making, removing and listing folders
//   held_folder.h a folder held open while files are written into it
//   library.h     loading the codec library
//   memory.h      the pages under large buffers, faulted in at once
//   services.h    start-up services: own folder, temporary and Documents
//                 folders, resources, the user's language
//   process.h     our own program as a helper process, and its channel
//   safeguards.h  the player's machine: processes, identities, holders
#pragma once

#include "platform/digest.h"
#include "platform/file_error.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/held_files.h"
#include "platform/held_folder.h"
#include "platform/library.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/services.h"
