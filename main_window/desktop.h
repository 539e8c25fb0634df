// SPDX-License-Identifier: GPL-3.0-or-later
// What the program needs from the desktop it runs on: a display to open its windows on, Qt's
// own texts in Slovak, and its icon.
#pragma once

// Whether the command line is just --help (or -h), which prints kHelpText and ends the
// program; every other argument is left to Qt.
bool IsHelpRequest(int argc, char** argv);
inline constexpr const char* kHelpText =
    "Použitie: rastliny\n"
    "          rastliny --help\n"
    "          rastliny --version\n"
    "          rastliny --show-error TEXT\n"
    "\n"
    "Databáza rastlín: katalóg rastlín s fotografiami. Program pracuje v aktuálnom\n"
    "priečinku so súbormi Zoznam (katalóg), Fotky/ (fotografie podľa slovenského mena,\n"
    "napríklad Fotky/Ruža šípová.jpg) a pozadie.jpg (obrázok pozadia).\n"
    "\n"
    "  --help             vypíše tento návod\n"
    "  --version          vypíše verziu programu\n"
    "  --show-error TEXT  ukáže TEXT v chybovom okne programu a skončí po jeho zatvorení\n"
    "                     (tak rastliny-launcher oznámi, prečo program nemohol spustiť)\n"
    "\n"
    "rastliny-launcher ho spustí v priečinku katalógu Rastliny v dokumentoch (alebo\n"
    "~/Rastliny); rastliny-csv prenesie katalóg do tabuľky a späť. Pozri man rastliny.\n";

// Whether a display is named in the environment: DISPLAY (X11), WAYLAND_DISPLAY or
// QT_QPA_PLATFORM (a platform chosen by hand, such as the tests' offscreen one).
bool HasDisplay();

// The one line the program prints on stderr when it has no display, and the status it then
// ends with.
inline constexpr const char* kNoDisplayMessage =
    "rastliny: Databáza rastlín je okenný program a potrebuje grafické prostredie; nie je "
    "nastavený žiadny displej (DISPLAY ani WAYLAND_DISPLAY).\n";
inline constexpr int kNoDisplayStatus = 1;

// The Qt platforms to ask for, in order, or nullptr to leave the choice to Qt: X11 wherever
// an X display is named, XWayland on a Wayland desktop included, since stay-on-top dialogs,
// designed positions and the designed title bars are X11's; native Wayland after it where a
// Wayland display is named too. A platform the user chose (QT_QPA_PLATFORM, -platform) is
// kept.
const char* PreferredPlatforms(int argc, char** argv);

// Until EndQtStart, a failure of Qt to reach the display (its fatal message and the
// warnings before it) ends the program with one line on stderr and status kNoDisplayStatus
// instead of Qt's abort; other messages are held back and passed on by EndQtStart.
void BeginQtStart();
void EndQtStart();

// Loads Qt's Slovak translation of its own texts (the text fields' context menu, standard
// buttons) from Qt's translations folder. False when the translation is not installed.
bool LoadQtTranslations();

// The program's icon for all its windows, and the name of its desktop entry, through which
// Wayland desktops find the icon and the menu entry of the running program.
void SetProgramIcon();

// The desktop entry's name, without ".desktop"; also the icon's name.
inline constexpr const char* kDesktopId = "local.rastliny.Rastliny";
