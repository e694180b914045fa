// Control ids of the Ogg Vorbis information dialog.
#pragma once

// This id lies outside the 2401–2432 run used by the other controls.
#define IDC_OggLabel 2499
#define IDC_OggEdFileName 2401
#define IDC_Tag_Title 2402
#define IDC_Tag_Artist 2403
#define IDC_Tag_Album 2404
#define IDC_Tag_TrackNo 2405
#define IDC_Tag_Date 2406
#define IDC_Tag_Genre 2407
#define IDC_Tag_Comment 2408
#define IDC_OggLbFileSize 2410
#define IDC_OggLbLength 2411
#define IDC_lbAverageBitrate 2412
#define IDC_OggLbSamplingRate 2413
#define IDC_OggLbChannels 2414
#define IDC_lblCopyright 2415
// Its items are NAME=value texts, as btnAddNewClick builds them.
#define IDC_ExtraTagList 2420
#define IDC_btnAddNew 2421
#define IDC_OggBtnModify 2422
#define IDC_OggBtnDelete 2423
// OnInitDialog lifts this edit's length limit so long lyrics fit.
#define IDC_OggFLyrics 2424
// Update, Cancel and Undo sit at 2430–2432.
#define IDC_OggBtnUpdate 2430
#define IDC_OggBtnCancel 2431
#define IDC_OggBtnUndo 2432
