// Control ids of the cover page shared by the MPEG, WMA and FLAC dialogs.
#pragma once

#define IDC_Panel1 2001
#define IDC_TagPic 2002
#define IDC_lblPicSize 2003
#define IDC_lblAttribute 2004
#define IDC_btnLoad 2005
#define IDC_btnSaveTo 2006
#define IDC_btnDelete 2007
#define IDC_lblCoverNote1 2008
#define IDC_lblCoverNote2 2009
