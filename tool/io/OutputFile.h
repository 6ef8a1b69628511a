#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace zavrine::tool {

// Fills an open file; returns false with `error` set where it cannot.
using TFileWriter = std::function<bool(std::FILE* file, std::string& error)>;

// `-` names standard output wherever a path is taken here: written through descriptor 1,
// as /dev/stdout is, and named "standard output" in the messages.
inline constexpr std::string_view kStandardOutputPath = "-";

// Whether `path` leads to this process's standard output: `-`, /dev/stdout, /dev/fd/1,
// /proc/self/fd/1 or a link to one of them.
bool NamesStandardOutput(const std::string& path);

// Writes the file at `path` so that it appears whole or not at all. A standard stream
// or another descriptor of this process named as a file (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N) is written through that descriptor, where it stands: after what is
// already there, in append mode where the stream has it, after what the tool printed
// before. Otherwise the kernel resolves the path, symbolic links and their protections
// included; a link stays and its target is written. A regular file (or a name that does
// not exist yet) is written under a short temporary name in the same folder and renamed
// into place, with the owner and mode of the file it replaces. A file with other hard
// links, or one whose owner this process cannot give a new file, keeps them: its new
// content is written to an unnamed temporary first and copied over it only once
// complete, with the room for it reserved first (a full disk leaves the old content).
// Anything else (a device, a pipe) is written straight, never replaced. Throws RunError,
// with the system's reason, where that fails; no temporary is left, not even when
// SIGINT, SIGTERM or SIGHUP ends the process during the write. A write past the file
// size limit fails with EFBIG ("File too large"): SIGXFSZ, where its action is the
// default, is ignored from the first write on.
void WriteOutputFile(const std::string& path, const TFileWriter& write);

// Why `path` could not be written, as far as can be told before writing it ("no such
// folder", "is a folder", a folder or file without write permission, a working folder
// that was removed), as "cannot write PATH: reason"; empty where nothing stands in the
// way. A symbolic link to a name not made yet is checked where its chain of links ends.
std::string OutputPathProblem(const std::string& path);

// Whether two output paths lead to the same file (directly, or through links), so that
// the second write would replace the first. Devices, pipes and two streams never are.
// Throws nothing, not even without a working folder.
bool SameOutputFile(const std::string& a, const std::string& b);

// Calls `start` with SIGINT, SIGTERM and SIGHUP held on this thread, so that the threads
// it creates hold them for their whole life: those signals then reach only a thread that
// may write files, which holds them just while it registers or renames a temporary, or
// copies new content over a file. For the row pool's threads (zavrine::SetThreadStarter).
void WithEndingSignalsHeld(const std::function<void()>& start);

}  // namespace zavrine::tool
