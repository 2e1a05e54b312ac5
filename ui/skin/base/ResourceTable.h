// The resources built into the program that are plain bytes: images by
// number ("PNG" 947), the built-in skin archive ("SKIN" 871), style sheets.
// The code that embeds them registers each once at start-up; images and
// skins find them by number and type name (compared without regard to
// letter case, as resource types always were).
//
//   RegisterResource(871, "SKIN", kBuiltInSkin, sizeof kBuiltInSkin);
//   const uint8_t* data; size_t size;
//   if (FindResource(871, "skin", data, size)) ...
//
// The bytes are not copied: they must stay valid (static data) while
// registered. Safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Zorv::Ui {

// Replaces an earlier registration of the same number and type.
void RegisterResource(int id, std::string_view type, const void* data, size_t size);
void UnregisterResource(int id, std::string_view type);
// False when nothing of that number and type is registered.
bool FindResource(int id, std::string_view type, const uint8_t*& data, size_t& size);

}  // namespace Zorv::Ui
