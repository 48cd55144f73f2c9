#pragma once
// Identifiers of the dialogs, controls, icon, menu command and texts.

constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_TRANSFER_DIALOG = 102;
constexpr int IDD_NETWORK_LINE = 104;
constexpr int IDR_MAINFRAME = 128;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDC_PROGRESS1 = 1001;
constexpr int IDC_CONNECT = 1002;
constexpr int IDC_PROGRESS2 = 1004;
constexpr int IDC_STATUS = 1005;
constexpr int IDC_PROGRESS3 = 1006;
constexpr int IDC_PROGRESS4 = 1007;
constexpr int IDC_PROGRESS5 = 1008;
constexpr int IDC_PORT = 1010;
constexpr int IDC_SPEED = 1012;
// The About box's line with the version (the Windows template's; Qt names it "version").
constexpr int IDC_VERSION = 1020;
// The Windows "Network line…" dialog's controls: the two ways, each field with its label.
constexpr int IDC_NETWORK_CONNECT = 1030;
constexpr int IDC_NETWORK_LISTEN = 1031;
constexpr int IDC_NETWORK_URL_LABEL = 1032;
constexpr int IDC_NETWORK_URL = 1033;
constexpr int IDC_NETWORK_ADDRESS_LABEL = 1034;
constexpr int IDC_NETWORK_ADDRESS = 1035;
constexpr int IDC_NETWORK_TELNET = 1036;
constexpr int IDC_NETWORK_ALLOW_LABEL = 1037;
constexpr int IDC_NETWORK_ALLOW = 1038;

constexpr int IDM_ABOUTBOX = 0x0010;
// The Windows system menu's items for the served folder: the command, and the note naming it.
constexpr int IDM_SERVE_FOLDER = 0x0020;
constexpr int IDM_SERVED_FOLDER = 0x0030;
// Its "Network line…" item.
constexpr int IDM_NETWORK_LINE = 0x0040;
// The note on a slow USB adapter below the served folder's, while there is one to make.
constexpr int IDM_ADAPTER_NOTE = 0x0050;

constexpr int IDS_ABOUTBOX = 101;
constexpr int IDS_CONNECT = 102;
constexpr int IDS_DISCONNECT = 103;
constexpr int IDS_PORT_IN_USE = 104;
constexpr int IDS_NO_SUCH_PORT = 105;
constexpr int IDS_APP_TITLE = 106;
constexpr int IDS_SENDING = 200;
constexpr int IDS_CANT_OPEN = 201;
constexpr int IDS_NOT_IMAGE = 202;
constexpr int IDS_BAD_HEADER = 203;
constexpr int IDS_BAD_CRC = 204;
constexpr int IDS_RECEIVING = 205;
constexpr int IDS_FILE_EXISTS = 206;
constexpr int IDS_DISK_FULL = 207;
constexpr int IDS_READY = 208;
constexpr int IDS_LINE_GONE = 209;

// The headless server's own texts.
constexpr int IDS_SERVING = 300;
constexpr int IDS_WAITING_FOR_DEVICE = 301;
constexpr int IDS_CANT_OPEN_PORT = 302;
constexpr int IDS_FIX_NO_SUCH_PORT = 303;
constexpr int IDS_FIX_PORT_IN_USE = 304;
constexpr int IDS_FIX_PERMISSION = 305;
constexpr int IDS_FIX_DEVICE_GONE = 306;
constexpr int IDS_PORT_DEVICE = 307;
constexpr int IDS_PORT_NO_DEVICE = 308;
constexpr int IDS_PROGRESS = 309;
constexpr int IDS_PORT_NUMBER = 310;
constexpr int IDS_PORT_ADAPTER = 311;
constexpr int IDS_SERVE_LINE_GONE = 312;
constexpr int IDS_FIX_NOT_SERIAL_DEVICE = 313;
constexpr int IDS_USAGE_HINT = 314;
constexpr int IDS_FIX_NO_SUCH_COM_PORT = 315;
constexpr int IDS_FIX_COM_PORT_IN_USE = 316;
constexpr int IDS_FIX_NOT_COM_PORT = 317;
constexpr int IDS_FIX_DEVICE_NOT_SET_UP = 318;
constexpr int IDS_FIX_SANDBOX = 319;
// The log's own notes: lines held back as repeats, lines an output that did not take them lost.
constexpr int IDS_LINE_REPEATED = 340;
constexpr int IDS_LINE_REPEATED_ONCE = 341;
constexpr int IDS_LINES_DROPPED = 342;
constexpr int IDS_LINE_DROPPED = 343;

// The served folder: the menu item, what the window says about it, and its two refusals.
constexpr int IDS_SERVE_FOLDER = 400;
constexpr int IDS_SERVED_FOLDER = 401;
constexpr int IDS_FOLDER_BUSY = 402;
constexpr int IDS_NO_SUCH_FOLDER = 403;

// A network line: why it does not open, what its callers do, and its end.
constexpr int IDS_HOST_NOT_FOUND = 500;
constexpr int IDS_CONNECTION_REFUSED = 501;
constexpr int IDS_NO_ANSWER = 502;
constexpr int IDS_ADDRESS_IN_USE = 503;
constexpr int IDS_ADDRESS_NOT_AVAILABLE = 504;
constexpr int IDS_COM_PORT_REFUSED = 505;
constexpr int IDS_RATE_REFUSED = 506;
constexpr int IDS_CONNECTION_CLOSED = 507;
constexpr int IDS_CALL_ACCEPTED = 508;
constexpr int IDS_CALL_ENDED = 509;
constexpr int IDS_REFUSED_BUSY = 510;
constexpr int IDS_REFUSED_NOT_ALLOWED = 511;
constexpr int IDS_TELNET_ON_RAW_LINE = 512;
constexpr int IDS_NOT_TELNET = 513;
constexpr int IDS_EXPOSED_FOLDER = 514;
constexpr int IDS_LINE_TIP = 515;
constexpr int IDS_LISTENING_TIP = 516;
constexpr int IDS_LISTENING_CALL_TIP = 517;
constexpr int IDS_REPLIES_UNREAD = 518;
// The window's "Network line…" dialog: its menu item, its words and its refusals.
constexpr int IDS_NETWORK_LINE_MENU = 520;
constexpr int IDS_NETWORK_LINE_TITLE = 521;
constexpr int IDS_NETWORK_CONNECT = 522;
constexpr int IDS_NETWORK_URL = 523;
constexpr int IDS_NETWORK_LISTEN = 524;
constexpr int IDS_NETWORK_ADDRESS = 525;
constexpr int IDS_NETWORK_TELNET = 526;
constexpr int IDS_NETWORK_ALLOW = 527;
constexpr int IDS_NETWORK_URL_WRONG = 528;
constexpr int IDS_NETWORK_ADDRESS_MISSING = 529;
// orvendel-serve's web page.
constexpr int IDS_WEB_PAGE_AT = 540;
constexpr int IDS_WEB_SECRET_MADE = 541;

// How the port's failures read where the system names the call that failed.
constexpr int IDS_NOT_SERIAL_DEVICE = 600;
constexpr int IDS_SYSTEM_ERROR = 601;
