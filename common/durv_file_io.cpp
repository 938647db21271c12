// Buffered file input and output over the standard streams.
#include "durv_file_io.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "durv_iconv.h"
#include "durv_path_forms.h"

namespace {

// Line operations read and step back by blocks of this many bytes.
constexpr int kLineBlock = 128;

DURVStackedString<40> ToString(const std::string& text) {
    // Built from size and data, so zero bytes inside the text stay in the result.
    return DURVStackedString<40>(static_cast<int>(text.size()), text.data());
}

void CloseStream(std::FILE*& stream) {
    if (stream)
        std::fclose(stream);
    // The pointer is cleared even when fclose fails, since the stream may not be used after fclose
    // in either case.
    stream = nullptr;
}

// The bytes of block up to its end or its first zero byte.
std::string BlockText(const char* block, int length) {
    // strnlen stops at length, so a block without a zero byte is never read past its end.
    return std::string(block, strnlen(block, static_cast<size_t>(length)));
}

} // namespace

const char* const DURVFileIO::Endl = "\n";

DURVFileIO::~DURVFileIO() {
    CloseStream(file);
}

void DURVFileIO::Close() {
    CloseStream(file);
}

void DURVFileIO::Adopt(std::FILE* stream) {
    CloseStream(file);
    file = stream;
}

bool DURVFileIO::OpenStream(const char* path, const char* mode) {
    std::FILE* stream = nullptr;
    // A file that exists under the UTF-8 name but cannot be opened must not let a writer
    // truncate the file stored under the locale form.
    if (!DURVPrivate::TryPathFormsIfMissing(path, [&](const char* form) {
            stream = std::fopen(form, mode);
            return stream != nullptr;
        }))
        return false;
    // This is reached only after a successful open, so a failed open keeps the file held before.
    Adopt(stream);
    return true;
}

void DURVFileIO::ShowErrnoError(const char* prefix) const {
    // errno is saved first because the calls below may change it.
    const int error = errno;
    if (!errorCallback)
        return;
    char description[64] = "";
    // The GNU form may return a static text instead of filling the buffer.
    const char* text = strerror_r(error, description, sizeof description);
    const std::string message =
        std::string(prefix) + std::to_string(error) + " (" + (text ? text : "") + ")";
    errorCallback(message.c_str());
}

bool DURVFileIO::SetPos(long position) {
    return file && fseeko(file, position, SEEK_SET) == 0;
}

bool DURVFileIO::MovePos(int offset) {
    return file && fseeko(file, offset, SEEK_CUR) == 0;
}

long DURVFileIO::GetPos() const {
    return file ? static_cast<long>(ftello(file)) : -1;
}

bool DURVFileIO::Rewind() {
    return SetPos(0);
}

bool DURVFileIO::Go2End() {
    return file && fseeko(file, 0, SEEK_END) == 0;
}

long DURVFileIO::FileSize() {
    // The saved position is restored after measuring. Without a file, Go2End fails and -1 is
    // returned before any seek.
    const long position = GetPos();
    if (!Go2End())
        return -1;
    const long size = GetPos();
    SetPos(position);
    return size;
}

void DURVFileIO::displayErrorDefaultFunction(const char* message) {
    if (!message) {
        std::fputs("No error\n", stderr);
        return;
    }
    wchar_t* wide = DURVIconv::UTF8ToWide(message);
    // A message that converts to wide text is printed with %ls, which the C library writes out in
    // the locale's encoding.
    if (wide)
        std::fprintf(stderr, "%ls\n", wide);
    else
        std::fprintf(stderr, "%s\n", message); // not UTF-8: the bytes as they are
    DURVIconv::releaseWide(wide);
}

bool DURVFileReader::Open(const char* path, int) {
    return OpenStream(path, "rb");
}

void DURVFileReader::ShowError() const {
    if (errorCallback)
        errorCallback("File read error");
}

bool DURVFileReader::Read(void* buffer, int size, int* count) {
    // *count is zeroed first, so every early failure reports 0 bytes.
    if (count)
        *count = 0;
    if (!file || size < 0 || (!buffer && size > 0))
        return false;
    const size_t read = std::fread(buffer, 1, static_cast<size_t>(size), file);
    if (count)
        *count = static_cast<int>(read);
    // fread returns fewer bytes at the end of the file without an error, so ferror, not the count,
    // decides the result.
    if (!std::ferror(file))
        return true;
    ShowError();
    std::clearerr(file); // one failure does not fail every later read
    return false;
}

bool DURVFileReader::NextLine(DURVStackedString<40>& line, long* lineStart, bool removeLineEnd,
                              bool stopAtZero) {
    const long start = GetPos();
    if (lineStart)
        *lineStart = start;
    std::string text;
    char block[kLineBlock];
    int count = 0;
    // Whole blocks are read, so the position may run past the line's end; it is set back once the
    // line ends.
    while (Read(block, kLineBlock, &count) && count > 0) {
        for (int i = 0; i < count; ++i) {
            const char c = block[i];
            const bool newline = c == '\n';
            if (!newline && !(c == '\0' && stopAtZero)) {
                text += c;
                continue;
            }
            // The position moves to just past the byte that ended the line. For "ab\ncd" read from
            // 0, text is "ab" and the position becomes 3. This runs before any '\r' is removed, so
            // text.size() still counts it.
            SetPos(start + static_cast<long>(text.size()) + 1);
            if (newline && !removeLineEnd)
                text += '\n';
            else if (removeLineEnd && !text.empty() && text.back() == '\r')
                text.pop_back();
            line = ToString(text);
            // A line ended by a zero byte gives false even though text was read.
            return newline;
        }
    }
    line = ToString(text);
    // At the end of the file, a last line without '\n' gives true and an empty read gives false.
    return !text.empty();
}

bool DURVFileReader::PreviousLine(DURVStackedString<40>& line, long* lineStart,
                                  bool removeLineEnd) {
    long position = GetPos();
    if (lineStart)
        *lineStart = position;
    line = "";
    if (position <= 0)
        return false;
    const auto finish = [&](std::string& text) {
        if (removeLineEnd && !text.empty() && text.back() == '\n')
            text.pop_back();
        if (removeLineEnd && !text.empty() && text.back() == '\r')
            text.pop_back();
        line = ToString(text);
        return true;
    };
    // The first block ends at the entry position and holds at most kLineBlock bytes; the seek goes
    // back by exactly that length.
    int length = position > kLineBlock ? kLineBlock : static_cast<int>(position);
    if (!(position > kLineBlock ? MovePos(-kLineBlock) : SetPos(0)))
        return false;
    std::string text;
    // The byte just before the entry position ends the wanted line: the first block's scan
    // starts before it.
    int scanFrom = length - 2;
    for (;;) {
        char block[kLineBlock + 1];
        int count = 0;
        // Anything short of the full block gives false, so no line is built from partial data.
        if (!Read(block, length, &count) || count != length)
            return false;
        block[count] = '\0';
        for (int i = scanFrom; i >= 0; --i) {
            if (block[i] != '\n')
                continue;
            // For "ab\ncd\n" at position 6, the block is all 6 bytes and the scan from index 4
            // finds '\n' at 2. text becomes "cd\n", and MovePos(-3) leaves the position at 3, the
            // line's start.
            text.insert(0, BlockText(block + i + 1, length - i - 1));
            MovePos(i + 1 - length);
            return finish(text);
        }
        text.insert(0, BlockText(block, length));
        // This block has no '\n': its bytes are put in front of the text, and the walk moves one
        // block earlier.
        position -= length;
        if (position == 0) {
            SetPos(0);
            return finish(text);
        }
        const int previous = length;
        length = position > kLineBlock ? kLineBlock : static_cast<int>(position);
        // After the read, the position is at the end of this block, so the seek goes back over
        // this block and then over the next block's length.
        if (!(position > kLineBlock ? MovePos(-previous - kLineBlock) : SetPos(0)))
            return false;
        // Later blocks end right before text already collected, so their last byte is scanned too.
        scanFrom = length - 1;
    }
}

bool DURVFileReader::FindString(const DURVStackedString<40>& text, char separator, long* lineStart,
                                bool stopAtZero) {
    return FindLine(text, nullptr, separator, lineStart, stopAtZero);
}

bool DURVFileReader::FindString(const DURVStackedString<40>& text, DURVStackedString<40>& rest,
                                char separator, long* lineStart, bool stopAtZero) {
    return FindLine(text, &rest, separator, lineStart, stopAtZero);
}

bool DURVFileReader::FindLine(const DURVStackedString<40>& text, DURVStackedString<40>* rest,
                              char separator, long* lineStart, bool stopAtZero) {
    DURVStackedString<40> line;
    for (;;) {
        const bool lineEnded = NextLine(line, lineStart, true, stopAtZero);
        // The search fails when NextLine gives false with no text: at the end of the file, or on
        // an empty line ended by a zero byte under stopAtZero.
        if (!lineEnded && line.length == 0)
            return false;
        const char* body = line.data;
        int bodyLength = line.length;
        if (separator != '\0') {
            // memchr searches the whole length, so zero bytes inside the line do not hide the
            // separator; lines without it are skipped.
            const void* found = std::memchr(line.data, separator, static_cast<size_t>(line.length));
            if (!found)
                continue;
            body = static_cast<const char*>(found) + 1;
            bodyLength = line.length - static_cast<int>(body - line.data);
        }
        // This is a prefix match. With separator '=', the line "a=key1" and text "key" match, and
        // rest receives "1".
        if (bodyLength < text.length || std::memcmp(body, text.data, text.length) != 0)
            continue;
        if (rest)
            *rest = DURVStackedString<40>(bodyLength - text.length, body + text.length);
        return true;
    }
}

const char* DURVFileWriter::WriterMode(int flags) {
    if (flags & Append) {
        if (!(flags & EnableRead))
            return "ab";
        // "r+b" lets writes land at a chosen position, while an "a" mode puts every write at the
        // end whatever the seek.
        return (flags & RandomAccess) ? "r+b" : "a+b";
    }
    return (flags & EnableRead) ? "w+b" : "wb";
}

bool DURVFileWriter::Open(const char* path, int flags) {
    return OpenStream(path, WriterMode(flags));
}

void DURVFileWriter::ShowError() const {
    ShowErrnoError("File write error: ");
}

bool DURVFileWriter::Write(const void* data, int size, void* argument) {
    if (!file || size < 0 || (!data && size > 0))
        return false;
    // A size of 0 writes nothing and succeeds without calling fwrite.
    const bool written = size == 0 || std::fwrite(data, 1, static_cast<size_t>(size), file) ==
                                          static_cast<size_t>(size);
    if (!written)
        ShowError();
    // The callback runs after a failed write too, but only for a non-null argument.
    if (writeCallback && argument)
        writeCallback(argument);
    return written;
}

bool DURVFileWriter::WriteText(const DURVStackedString<40>& text, bool) {
    return Write(text.data, text.length, nullptr);
}

bool DURVFileWriter::FlushToDisk() {
    if (!file)
        return false;
    // fflush moves the stdio buffer to the system and fsync then waits for the device; without
    // fflush, the sync would miss the buffered bytes.
    if (std::fflush(file) != 0) {
        ShowError();
        return false;
    }
    const int descriptor = fileno(file);
    if (descriptor < 0 || fsync(descriptor) != 0) {
        ShowError();
        return false;
    }
    return true;
}

bool DURVFileWriter::Truncate() {
    if (!file)
        return false;
    // Buffered bytes written after the cut would lengthen the file again.
    if (std::fflush(file) != 0)
        return false;
    const off_t position = ftello(file);
    // ftruncate works on the descriptor and leaves the stream's position at the cut, so a later
    // write continues there.
    return position >= 0 && ftruncate(fileno(file), position) == 0;
}

bool DURVFileWriterAndReader::Open(const char* path, int flags) {
    // EnableRead is forced so that the mode always allows both reading and writing on the one
    // stream.
    return OpenStream(path, WriterMode(flags | EnableRead));
}

void DURVFileWriterAndReader::ShowError() const {
    ShowErrnoError("File read/write error: ");
}

bool DURVFileWriterAndReader::OpenTempFile(DURVStackedString<40>& name) {
    char created[] = "dvkXXXXXX";
    // mkstemp replaces the X's in created and creates the file exclusively, so the name belongs to
    // a new file.
    const int descriptor = mkstemp(created);
    if (descriptor < 0)
        return false;
    std::FILE* stream = fdopen(descriptor, "w+b");
    if (!stream) {
        // fdopen failed, so the descriptor is still open and is closed here; the created file
        // stays on disk.
        close(descriptor);
        return false;
    }
    DURVStackedString<40> converted;
    if (!DURVIconv::localeToUTF8(created, converted)) {
        // fclose closes the descriptor too; the created file stays on disk.
        std::fclose(stream);
        return false;
    }
    name = converted;
    // The former stream is closed only now, so every failure above leaves the object unchanged.
    Adopt(stream);
    return true;
}
