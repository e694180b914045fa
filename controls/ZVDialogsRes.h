// Control ids of the designed forms of the open and save dialogs.
#pragma once

#define IDC_Label1 101
#define IDC_cbEncoding 102
