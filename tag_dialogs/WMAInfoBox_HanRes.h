// Control ids of the WMA information dialog and its two pages of its own.
#pragma once

// Ids 2224 to 2229 are not defined in this block.
#define IDC_WmaFileNameLabel 2201
#define IDC_Wma_edFileName 2202
#define IDC_GroupBasic 2203
// These seven and IDC_fComposer to IDC_fLyrics are the twelve edits EditedTags reads.
#define IDC_fTrack 2204
#define IDC_fTitle 2205
#define IDC_fArtist 2206
#define IDC_fAlbum 2207
#define IDC_fYear 2208
#define IDC_fGenre 2209
#define IDC_fComments 2210
#define IDC_GroupExtended 2211
// The tab control whose TCN_SELCHANGE HandleMessage answers.
#define IDC_WmaPages 2212
#define IDC_Wma_GroupFileInfo 2213
#define IDC_lbSize 2214
#define IDC_Wma_lbLength 2215
#define IDC_lbBitrate 2216
#define IDC_lbSamplingrate 2217
#define IDC_lbChannels 2218
#define IDC_lbVBR 2219
#define IDC_lbVersion 2220
#define IDC_Wma_btnUpdate 2221
#define IDC_Wma_btnCancel 2222
#define IDC_Wma_btnUndo 2223
#define IDC_fComposer 2230
#define IDC_fEncoder 2231
#define IDC_fCopyright 2232
#define IDC_fUrl 2233
#define IDC_fLyrics 2234
// The lyrics memo, switched between read-only and editable.
#define IDC_fSyncLyrics 2240
#define IDC_Wma_btnReadFrom 2241
#define IDC_btnSaveToFile 2242
#define IDC_Wma_btnErase 2243
#define IDC_WmaLabel 2299
