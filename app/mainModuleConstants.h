#pragma once

#include <QStringView>

// The fixed names every part of the phone book shares; a header of their own, so that
// reading them needs nothing else of mainModule.
namespace corvilo::mainModule {

// The program's title: the caption of its main window and the title of its message boxes.
inline constexpr QStringView kProgramTitle = u"Corvilo";

}  // namespace corvilo::mainModule
