#pragma once

#include <QStringView>

namespace corvilo::exchange {

// CorviloExchange's title: the application's name, the window's title and every message
// box's.
inline constexpr QStringView kProgramTitle = u"Corvilo匯入匯出";

}  // namespace corvilo::exchange
