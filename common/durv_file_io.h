// Buffered file input and output: a reader, a writer, a read-write file and temporary files.
#pragma once

#include <cstdio>

#include "durv_string.h"

// The open stream and error reporting shared by the file classes, which derive from it
// virtually so that a read-write file has one stream. Paths are UTF-8; an open tries the path
// as given, then its locale form. A file still open when its object goes is closed (buffered
// data written). Reentrant: one object, one thread at a time; ShowError reads errno, so it
// runs on the thread whose call failed, right after it.
class DURVFileIO {
public:
    using ErrorCallback = void (*)(const char* message);

    // Open flags. Asynchronous, NoBuffering and SequentialAccess have no effect here.
    static constexpr int Asynchronous = 1;
    static constexpr int NoBuffering = 2;
    static constexpr int Append = 4;
    static constexpr int RandomAccess = 8;
    static constexpr int SequentialAccess = 16;
    static constexpr int EnableRead = 32;
    // The platform's end of line.
    static const char* const Endl;

    DURVFileIO(const DURVFileIO&) = delete;
    DURVFileIO& operator=(const DURVFileIO&) = delete;

    // Opens path in the mode the class and flags select. On success a file open before is
    // closed and replaced; on failure the object is unchanged and false is returned.
    virtual bool Open(const char* path, int flags) = 0;
    // Closes the file (writing buffered data); nothing when none is open.
    virtual void Close();
    // Passes the class's text for the last error to the error callback, when one is set.
    virtual void ShowError() const = 0;
    virtual ~DURVFileIO();

    bool IsOpen() const { return file != nullptr; }
    // Positions in bytes from the start. Without an open file they give false or -1.
    bool SetPos(long position);
    bool MovePos(int offset);
    long GetPos() const;
    bool Rewind();
    bool Go2End();
    // The file's size, the position left where it was; -1 when it cannot be found.
    long FileSize();

    // An error callback that prints the message (or "No error" for null) to standard error.
    static void displayErrorDefaultFunction(const char* message);

protected:
    explicit DURVFileIO(ErrorCallback onError) : errorCallback(onError) {}

    // Open's work for a mode: both path forms, then the stream replaces the former one.
    bool OpenStream(const char* path, const char* mode);
    // Replaces the open stream by stream.
    void Adopt(std::FILE* stream);
    // Passes prefix, errno, " (", its description and ")" to the error callback.
    void ShowErrnoError(const char* prefix) const;

    std::FILE* file = nullptr; // null while no file is open
    ErrorCallback errorCallback;
};

// Reads a file in binary mode ("rb"), by blocks or by lines.
class DURVFileReader : public virtual DURVFileIO {
public:
    explicit DURVFileReader(ErrorCallback onError = nullptr) : DURVFileIO(onError) {}

    bool Open(const char* path, int flags) override;
    void ShowError() const override; // "File read error"

    // Reads up to size bytes; *count (when count is not null) receives how many were read.
    // The end of the file is not an error; a stream error is shown and gives false, as do a
    // negative size and a closed file.
    bool Read(void* buffer, int size, int* count);
    // Reads the line from the current position up to its '\n' (kept unless removeLineEnd, which
    // also drops one '\r' before it) and leaves the position after the '\n'; true then. With
    // stopAtZero a zero byte ends the line too, and the result is false. At the end of the file
    // the result says whether the last line held anything. *lineStart gets the line's start.
    bool NextLine(DURVStackedString<40>& line, long* lineStart, bool removeLineEnd,
                  bool stopAtZero);
    // Reads the line that ends just before the current position and leaves the position at its
    // start, so that repeated calls walk backwards; false at the start of the file. *lineStart
    // gets the position at the call. A block's text ends at a zero byte.
    bool PreviousLine(DURVStackedString<40>& line, long* lineStart, bool removeLineEnd);
    // Reads lines (line ends removed) until one begins with text, or, with a separator other
    // than 0, until the text after the line's first separator begins with text; true then, with
    // the position after that line and *lineStart at its start. The second form also gives
    // what follows text in rest. False at the end of the file.
    bool FindString(const DURVStackedString<40>& text, char separator, long* lineStart,
                    bool stopAtZero);
    bool FindString(const DURVStackedString<40>& text, DURVStackedString<40>& rest, char separator,
                    long* lineStart, bool stopAtZero);

private:
    bool FindLine(const DURVStackedString<40>& text, DURVStackedString<40>* rest, char separator,
                  long* lineStart, bool stopAtZero);
};

// Writes a file in binary mode; the flags select the mode:
//   Append + EnableRead + RandomAccess "r+b" (the file must exist), Append + EnableRead "a+b",
//   Append "ab", EnableRead "w+b", none "wb".
class DURVFileWriter : public virtual DURVFileIO {
public:
    using WriteCallback = void (*)(void* argument);

    explicit DURVFileWriter(ErrorCallback onError = nullptr, WriteCallback onWrite = nullptr)
        : DURVFileIO(onError), writeCallback(onWrite) {}

    bool Open(const char* path, int flags) override;
    void ShowError() const override; // "File write error: <errno> (<description>)"

    // Writes size bytes; a short write is shown and gives false. Afterwards, whatever the
    // result, the write callback (when set) is called with argument (when not null). A negative
    // size or a closed file gives false with no call.
    bool Write(const void* data, int size, void* argument);
    // Writes the text; line ends need no conversion where Endl is "\n", so convertLineEnds
    // changes nothing here.
    bool WriteText(const DURVStackedString<40>& text, bool convertLineEnds);
    // Writes buffered data and waits until the system has it on disk; failures are shown.
    bool FlushToDisk();
    // Cuts the file at the current position, buffered data written first.
    bool Truncate();

protected:
    static const char* WriterMode(int flags);

private:
    WriteCallback writeCallback;
};

// Reads and writes one stream: the writer's modes with EnableRead always set.
class DURVFileWriterAndReader : public DURVFileWriter, public DURVFileReader {
public:
    explicit DURVFileWriterAndReader(ErrorCallback onError = nullptr,
                                     WriteCallback onWrite = nullptr)
        : DURVFileIO(onError), DURVFileWriter(onError, onWrite), DURVFileReader(onError) {}

    bool Open(const char* path, int flags) override;
    void ShowError() const override; // "File read/write error: <errno> (<description>)"
    // Creates a new file from the template "dvkXXXXXX" in the current folder and opens it for
    // reading and writing ("w+b"); name receives its UTF-8 name. The file is never deleted here.
    // On success a file open before is closed; on failure the object is unchanged.
    virtual bool OpenTempFile(DURVStackedString<40>& name);
};
