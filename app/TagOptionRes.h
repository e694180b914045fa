/*
 * Control id of the options dialog's close button, used by resources.
 */
#pragma once
#define IDC_TagOption_btnClose 2001
