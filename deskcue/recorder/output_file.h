// One file the recorder writes: appended in whole pieces, so that a file on
// a full disk still ends where its last whole block or frame ended, with
// its header sizes written in place afterwards.
//
// Every call says whether it wrote everything it was given; a piece that
// comes up short is taken back (the file is cut to where it was), so Size()
// is always the number of bytes the file holds.
#pragma once

#include <sys/types.h>

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class OutputFile {
 public:
  // Creates the file at `path`, replacing any file of that name; null when
  // it cannot be made.
  static std::unique_ptr<OutputFile> Create(const QString& path);

  virtual ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // All n bytes at the end of the file, or none.
  bool Append(const void* data, size_t n);
  // Overwrites n bytes at `offset`, inside what the file holds (a size in a header).
  bool WriteAt(uint64_t offset, const void* data, size_t n);
  uint64_t Size() const { return m_size; }
  // Closes the file; false when the system reports that not all of it was
  // kept. A file dropped without Close is closed all the same.
  bool Close();

 protected:
  // Takes over an open file descriptor (for writing).
  explicit OutputFile(int fd) : m_fd(fd) {}
  // The system's write at an offset (pwrite); a test's file overrides it to
  // run out of room.
  virtual ssize_t WriteSomeAt(uint64_t offset, const void* data, size_t n);
  static int OpenForWriting(const QString& path);

 private:
  bool WriteAllAt(uint64_t offset, const void* data, size_t n);
  int m_fd = -1;
  uint64_t m_size = 0;
};

// How the recorder creates its files: OutputFile::Create unless a test
// gives another way.
using OutputFileMaker = std::function<std::unique_ptr<OutputFile>(const QString& path)>;
// How an output tells the user of a problem: through the recorder, which
// shows the message once its work at hand is done.
using OutputMessageProc = std::function<void(const QString& text)>;
