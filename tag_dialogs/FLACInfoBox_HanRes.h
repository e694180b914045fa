// Control ids of the FLAC information dialog and its comments page.
#pragma once

// Numeric ids of the FLAC dialog's controls, which the dialog code binds to handlers and reads or
// fills; each value must match the dialog resources.
#define IDC_FlacLabel 2399
#define IDC_FlacEdFileName 2301
#define IDC_Flac_edTitle 2302
#define IDC_Flac_edArtist 2303
#define IDC_edAlbum 2304
#define IDC_edGenre 2305
#define IDC_edTrack 2306
#define IDC_edDate 2307
#define IDC_memoComment 2308
#define IDC_FlacLbFileSize 2310
#define IDC_FlacLbLength 2311
#define IDC_FlacLbBitrate 2312
#define IDC_lbSamplingRate 2313
#define IDC_FlacLbChannels 2314
#define IDC_lblBPS 2315
#define IDC_lblCompressRatio 2316
#define IDC_Flac_PageControl1 2317
#define IDC_Flac_btnSaveTag 2320
#define IDC_FlacBtnCancel 2321
#define IDC_FlacBtnUndo 2322
// The list sits on the extra-comments tab page, so the dialog reaches it through Ctl rather than
// Item.
#define IDC_lbExtraTags 2330
#define IDC_btnAdd 2331
#define IDC_btnModify 2332
#define IDC_btnDeleteTag 2333
