#pragma once
// The built-in default parameter table: 190 rows naming every register and
// algorithm value of the controller family, in table order. Every row is a
// text row (UIType 1), 2 bytes wide, with limits 0..65535; Parameters::
// create_default_config installs it.
#include <cstdint>
#include <span>

struct DefaultConfigRow {
    const char* name;
    const char* label;
    int32_t chip;
    int32_t adr;
    int32_t data;
};

inline constexpr int32_t kDefaultConfigUiType = 1;  // UiType::Text
inline constexpr int32_t kDefaultConfigWidth = 2;
inline constexpr int32_t kDefaultConfigLimitL = 0;
inline constexpr int32_t kDefaultConfigLimitH = 65535;

std::span<const DefaultConfigRow> DefaultConfigRows();
