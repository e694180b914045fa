/*
 * Control identifiers of the lyrics save-options dialog, numbered consecutively from 1201 to 1215,
 * one for each control its resource template names.
 */
#pragma once

#define IDC_cbForGomAudio 1201
#define IDC_GroupBox1 1202
#define IDC_rbChangeLyrics 1203
#define IDC_cbLyricsSelOpt 1204
#define IDC_rbAddLyrics 1205
#define IDC_lblLanguage 1206
#define IDC_cbLanguageSel 1207
#define IDC_lblDescription 1208
#define IDC_edDescription 1209
#define IDC_Label3 1210
#define IDC_Label4 1211
#define IDC_Label5 1212
#define IDC_Label6 1213
#define IDC_Label7 1214
#define IDC_btnClose 1215
