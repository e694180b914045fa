/*
 * Control ids of the extra-comment name and value entry dialog.
 */
#pragma once

#define IDC_TAGEdit_Label1 1101
#define IDC_TAGName 1102
#define IDC_TAGEdit_Label2 1103
#define IDC_TAGValue 1104
