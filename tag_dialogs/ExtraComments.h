// The other Vorbis comments of the Ogg Vorbis and FLAC dialogs: the text the
// readers keep (NAME=value entries joined by U+0000) as list items and back,
// and the change test both dialogs use.
#pragma once

#include <string>
#include <vector>

#include "base/Handles.h"

namespace qv {

std::vector<std::wstring> ExtraTagStringToList(const std::wstring& text);
std::wstring ExtraTagListToString(const std::vector<std::wstring>& items);

// True when the list differs from the stored text; the order is not
// compared.
bool ExtraTagsChanged(const std::wstring& stored, const std::vector<std::wstring>& items);

// The part of an item before its first "=".
std::wstring ExtraTagName(const std::wstring& item);

// The items of a list box.
std::vector<std::wstring> ListBoxItems(HWND list);

class TTAGEditForm_Han;

// The modify button of both dialogs: the selected item's value in the entry
// dialog (its name fixed); after OK the item becomes NAME=value, the value
// trimmed. With nothing selected: "수정할 항목을 선택하십시요." (caption "알림").
void ModifySelectedExtraTag(HWND owner, HWND list, TTAGEditForm_Han& edit);
// Removes the selected item; false when nothing is selected.
bool DeleteSelectedExtraTag(HWND list);

} // namespace qv
