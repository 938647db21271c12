// pck_lib/UNLOAD.md names every static object of the package's code that the process keeps
// written: each data symbol of the objects a package links (nm's writable sections, thread-locals
// among them) must be named, by the last part of its name, on a line of the list that names its
// source file.
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// A static object: the source file of its object file and its demangled name.
struct StaticObject {
    std::string file;
    std::string name;
};

std::string Trimmed(std::string const& text) {
    size_t const first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool StartsWith(std::string const& text, char const* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The sections that hold what is written after load: data and bss, thread-local or not. Data made
// read-only after relocation is a constant.
bool Writable(std::string const& section) {
    bool const data = StartsWith(section, ".data") || StartsWith(section, ".bss") ||
                      StartsWith(section, ".tdata") || StartsWith(section, ".tbss");
    return data && !StartsWith(section, ".data.rel.ro");
}

// The compiler's and the standard library's own: exception-handling references, type
// information, the library's tables made in its inline functions, and the names reserved to
// them (a sanitizer's source locations among them).
bool Toolchains(std::string const& name) {
    for (char const* prefix : {"DW.ref.", "std::", "__", "typeinfo ", "vtable ", "VTT "}) {
        if (StartsWith(name, prefix))
            return true;
    }
    return false;
}

// One line of `nm -C -f sysv` ("name | value | class | type | size | line | section") as a
// static object of file, when it is one.
bool ParseSymbol(std::string const& line, std::string const& file, StaticObject& object) {
    std::vector<std::string> fields;
    std::istringstream columns(line);
    for (std::string field; std::getline(columns, field, '|');)
        fields.push_back(Trimmed(field));
    if (fields.size() != 7 || (fields[3] != "OBJECT" && fields[3] != "TLS") ||
        !Writable(fields[6]) || Toolchains(fields[0]))
        return false;
    std::string name = fields[0];
    char const guard[] = "guard variable for ";
    if (StartsWith(name, guard))
        name.erase(0, sizeof guard - 1);
    object = StaticObject{file, name};
    return true;
}

// The static objects of the object files listed in the file at listPath, one path a line.
std::vector<StaticObject> StaticObjects(char const* listPath) {
    std::string command = "nm -C -f sysv --defined-only";
    std::ifstream list(listPath);
    for (std::string path; std::getline(list, path);) {
        if (!path.empty())
            command += " '" + path + "'";
    }
    command += " 2>&1";
    std::vector<StaticObject> objects;
    std::set<std::pair<std::string, std::string>> seen; // a static and its guard variable: once
    std::unique_ptr<FILE, int (*)(FILE*)> output(popen(command.c_str(), "r"), &pclose);
    if (!output)
        return objects;
    std::string file;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, output.get())) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (StartsWith(line, "Symbols from ")) {
            // ".../durv_iconv.cpp.o:" names durv_iconv.cpp.
            std::string path = line.substr(13, line.size() - 13 - 1);
            path = path.substr(path.find_last_of('/') + 1);
            file = path.substr(0, path.size() - 2);
            continue;
        }
        StaticObject object;
        if (ParseSymbol(line, file, object) && seen.emplace(object.file, object.name).second)
            objects.push_back(object);
    }
    return objects;
}

// The words in backticks of each line of the file at path.
std::vector<std::set<std::string>> QuotedWordsByLine(char const* path) {
    std::vector<std::set<std::string>> lines;
    std::ifstream text(path);
    for (std::string line; std::getline(text, line);) {
        std::set<std::string> words;
        for (size_t open = line.find('`'); open != std::string::npos;) {
            size_t const close = line.find('`', open + 1);
            if (close == std::string::npos)
                break;
            words.insert(line.substr(open + 1, close - open - 1));
            open = line.find('`', close + 1);
        }
        lines.push_back(std::move(words));
    }
    return lines;
}

// The last part of a demangled name: "(anonymous namespace)::Table()::table" gives "table".
std::string LastPart(std::string const& name) {
    size_t const separator = name.rfind("::");
    return separator == std::string::npos ? name : name.substr(separator + 2);
}

// Whether a quoted word names the object: its last part, or a pattern of it with one '*' for
// any text (a family such as `Filter*` or `*PropertyDefinition`).
bool Names(std::string const& word, std::string const& part) {
    size_t const star = word.find('*');
    if (star == std::string::npos)
        return word == part;
    std::string const head = word.substr(0, star);
    std::string const tail = word.substr(star + 1);
    return part.size() >= head.size() + tail.size() && part.compare(0, head.size(), head) == 0 &&
           part.compare(part.size() - tail.size(), tail.size(), tail) == 0;
}

bool Listed(std::vector<std::set<std::string>> const& lines, StaticObject const& object) {
    std::string const part = LastPart(object.name);
    for (std::set<std::string> const& words : lines) {
        if (words.count(object.file) == 0)
            continue;
        for (std::string const& word : words) {
            if (Names(word, part))
                return true;
        }
    }
    return false;
}

TEST(UnloadList, NamesEveryStaticObjectOfThePackagesCode) {
    std::vector<StaticObject> const objects = StaticObjects(DURV_PACKAGE_OBJECT_LIST);
    // The registry and the engine pointer are in every package: nm read the objects.
    ASSERT_GT(objects.size(), 10u)
        << "nm found no static objects in the files listed in " << DURV_PACKAGE_OBJECT_LIST;
    std::vector<std::set<std::string>> const lines = QuotedWordsByLine(DURV_UNLOAD_LIST);
    ASSERT_FALSE(lines.empty()) << DURV_UNLOAD_LIST;
    for (StaticObject const& object : objects) {
        EXPECT_TRUE(Listed(lines, object))
            << object.file << " keeps `" << object.name << "` process-wide: no line of "
            << DURV_UNLOAD_LIST << " names both `" << object.file << "` and `"
            << LastPart(object.name) << "`";
    }
}

} // namespace
