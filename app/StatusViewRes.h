// Control ids of the search summary dialog.
#pragma once

#define IDC_StatusView_edFolder 2201
// The seven count fields 2202-2208 appear in StatusView.cpp's ValueIds in this same order, which
// must match the order of FValues.
#define IDC_StatusView_edNumTotal 2202
#define IDC_StatusView_edNumSkipped 2203
#define IDC_StatusView_edNumSearched 2204
#define IDC_StatusView_edNumSuccess 2205
#define IDC_StatusView_edNumFail 2206
#define IDC_StatusView_edNumNoTitle 2207
#define IDC_StatusView_edNumSaved 2208
#define IDC_StatusView_btnClose 2209
// The five picture controls are drawn by TSearchStatusForm::HandleMessage; PictureOf maps each id
// to a node picture.
#define IDC_StatusView_Image1 2211
#define IDC_StatusView_Image2 2212
#define IDC_StatusView_Image3 2213
#define IDC_StatusView_Image4 2214
#define IDC_StatusView_Image5 2215
#define IDC_StatusView_Label1 2221
#define IDC_StatusView_Label2 2222
#define IDC_StatusView_Label3 2223
#define IDC_StatusView_Label4 2224
#define IDC_StatusView_Label5 2225
#define IDC_StatusView_Label6 2226
#define IDC_StatusView_Label7 2227
#define IDC_StatusView_Label8 2228
#define IDC_StatusView_Label9 2229
#define IDC_StatusView_Label10 2230
#define IDC_StatusView_Label11 2231
