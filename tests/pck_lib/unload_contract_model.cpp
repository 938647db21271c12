// The model of the unload contract's test package. Its registration lists it twice, and its
// init, run when the package is bound, uses everything process-wide the package installs or
// keeps: converters (and with them the locale), a regular expression (a thread-local of the
// calling thread) and a message box (the X error handlers, when a display is there). Its exit,
// run when the registry is emptied at unload, converts a text, says on stderr whether it could,
// and shows a message box too. The package also shows a box whenever a test asks.
#include <cstdio>

#include "durv.h"
#include "durv_iconv.h"
#include "durv_msgbox.h"
#include "durv_regexp.h"

namespace {

DURVOutputDefinition outputs[2] = {{"out", 0, DURVTypeInfo(DURVType::Integer32), 1, 4, 1, 0}, {}};

DURVComponentDefinition model = {
    "unload_contract_model",
    "1.0",
    nullptr,
    nullptr,
    nullptr,
    0,
    0,
    nullptr,
    -1,
    outputs,
    0,
    nullptr,
    0,
    nullptr,
    128,
    1,
    true,
};

void UseEverything(void*) {
    wchar_t* wide = DURVIconv::UTF8ToWide("d\xc3\xa9j\xc3\xa0 vu");
    char* back = DURVIconv::wideToUTF8(wide);
    char* locale = DURVIconv::UTF8ToLocale(back);
    char* utf8 = DURVIconv::localeToUTF8(locale);
    DURVIconv::releaseWide(wide);
    DURVIconv::releaseUTF8(back);
    DURVIconv::releaseLocale(locale);
    DURVIconv::releaseUTF8(utf8);
    DURVRegExp pattern("un(load)", 0);
    pattern.exec("unload", 6);
    DURV::MsgBox("Unload contract", "shown before the unload", 0);
}

void ConvertAtExit(void*) {
    char* locale = DURVIconv::UTF8ToLocale("plain text");
    std::fprintf(stderr, "unload contract exit: %s\n", locale ? "converted" : "no converter");
    DURVIconv::releaseLocale(locale);
    DURV::MsgBox("Unload contract", "shown at the unload", 0);
}

DURVModuleDefinition* const registration = new DURVModuleDefinition(
    "UnloadContractModel", "DURVComponent", nullptr, &model, UseEverything, ConvertAtExit);
// A second entry of the same definition, in a group of its own.
DURVModuleDefinition* const listedAgain = DURVModuleManagement::AddModule(
    DURVModuleManagement::CreateNewGroup("UnloadContract"), registration);

} // namespace

// Shows a message box titled title until it is closed, so that a test can open and close the
// boxes of two packages in any order.
extern "C" __attribute__((visibility("default"))) void UnloadContractShowBox(char const* title);
void UnloadContractShowBox(char const* title) {
    DURV::MsgBox(title, "shown on request", 0);
}
