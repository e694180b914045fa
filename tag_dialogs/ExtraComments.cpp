/*
 * Turns the U+0000-joined comment text into list items and back, tests a list against the stored
 * text, and runs the modify and delete buttons on a list box of NAME=value items.
 * ExtraTagStringToList and ExtraTagListToString round-trip any list except one that holds a single
 * empty item, which comes back empty. ExtraTagsChanged splits the stored text with the former, and
 * ModifySelectedExtraTag reads the current items through ListBoxItems before it edits the selected
 * one.
 */
#include "tag_dialogs/ExtraComments.h"

#include <algorithm>

#include "base/MessageBoxes.h"
#include "base/TextConv.h"
#include "tag_dialogs/TAGEdit_Han.h"

namespace qv {

std::vector<std::wstring> ExtraTagStringToList(const std::wstring& text) {
    std::vector<std::wstring> items;
    // An empty text gives no items rather than one empty item, so an empty stored text matches an
    // empty list.
    if (text.empty()) return items;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(L'\0', start);
        // Each separator ends an item, so two separators in a row give an empty item; e.g.
        // "A=1\0B=2" gives "A=1" and "B=2".
        items.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos) return items;
        start = end + 1;
    }
}

std::wstring ExtraTagListToString(const std::vector<std::wstring>& items) {
    std::wstring text;
    for (size_t i = 0; i < items.size(); ++i) {
        // The separator goes only between items: two items give one U+0000 and none at the end.
        if (i > 0) text += L'\0';
        text += items[i];
    }
    return text;
}

bool ExtraTagsChanged(const std::wstring& stored, const std::vector<std::wstring>& items) {
    // With nothing stored, any item at all counts as a change.
    if (stored.empty()) return !items.empty();
    const std::vector<std::wstring> entries = ExtraTagStringToList(stored);
    // Clearing every item of a non-empty stored text is a change, and so is any difference in
    // count.
    if (items.empty() || entries.size() != items.size()) return true;
    // Each stored entry only has to appear somewhere in the list, so a reordered list reports no
    // change.
    for (const std::wstring& entry : entries)
        if (std::find(items.begin(), items.end(), entry) == items.end()) return true;
    return false;
}

// Without "=", find returns npos and the whole item is the name.
std::wstring ExtraTagName(const std::wstring& item) { return item.substr(0, item.find(L'=')); }

std::vector<std::wstring> ListBoxItems(HWND list) {
    std::vector<std::wstring> items;
    const int count = static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        const LRESULT length = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        // LB_GETTEXTLEN returns LB_ERR (negative) for a bad index, and such an item is skipped.
        if (length < 0) continue;
        // One extra character holds the terminator LB_GETTEXT writes; the resize below drops it.
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(length));
        items.push_back(text);
    }
    return items;
}

void ModifySelectedExtraTag(HWND owner, HWND list, TTAGEditForm_Han& edit) {
    const int index = static_cast<int>(::SendMessageW(list, LB_GETCURSEL, 0, 0));
    const std::vector<std::wstring> items = ListBoxItems(list);
    // The index is checked against the items just read as well as against LB_ERR, so a selection
    // past the end counts as none.
    if (index < 0 || static_cast<size_t>(index) >= items.size()) {
        ShowMessageBox(owner, L"수정할 항목을 선택하십시요.", L"알림", MB_OK | MB_ICONINFORMATION);
        return;
    }
    const std::wstring& current = items[static_cast<size_t>(index)];
    const size_t eq = current.find(L'=');
    // The name is everything before the first "=" and the value everything after it; an item
    // without "=" gets an empty value.
    edit.TAGNameText = current.substr(0, eq);
    edit.TAGValueText = eq == std::wstring::npos ? std::wstring() : current.substr(eq + 1);
    edit.TAGNameReadOnly = true;
    if (edit.ShowModal(owner) != IDOK) return;
    // The name is rebuilt from the original item, not from the dialog, so only the trimmed value
    // can differ.
    const std::wstring itemText = current.substr(0, eq) + L"=" + Trim(edit.TAGValueText);
    ::SendMessageW(list, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
    ::SendMessageW(list, LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(itemText.c_str()));
    ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

bool DeleteSelectedExtraTag(HWND list) {
    const int index = static_cast<int>(::SendMessageW(list, LB_GETCURSEL, 0, 0));
    // LB_GETCURSEL gives LB_ERR (negative) when nothing is selected.
    if (index < 0) return false;
    ::SendMessageW(list, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
    return true;
}

} // namespace qv
