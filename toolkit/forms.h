// SPDX-License-Identifier: GPL-3.0-or-later
// TForm: a top-level window with controls at designed positions and an optional menu bar.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/ansi_text_literal.h"

class QFont;
class QWidget;
class TControl;
class TMainMenu;
struct TFrameHints;

// Designed position and size, in pixels at 96 dpi.
struct TBounds {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
};

// A font by its designed name and height (negative: character height in pixels).
struct TFont {
  AnsiString Name = "MS Sans Serif";
  int Height = -11;
  bool Italic = false;
};

// The installed font that stands for a designed one: "Times New Roman" is drawn with
// Liberation Serif at 90% of the designed height, "MS Sans Serif" with Liberation Sans at 95%
// (rounded down to whole pixels), so that the designed texts fit their designed boxes; other
// names are used as they are. A negative height is a pixel size, a positive one a point size.
QFont ToQFont(const TFont& font);

enum class TBorderStyle { Sizeable, Dialog };
enum class TWindowState { Normal, Minimized, Maximized };

struct TFormDesign {
  AnsiString Caption;
  TBounds Bounds;  // Left, Top of the window; Width, Height of its client area
  TBorderStyle BorderStyle = TBorderStyle::Sizeable;
  bool SystemMenu = true;  // title-bar buttons (a close box; with a sizeable border also
                           // minimise and maximise)
  bool StayOnTop = false;
  // While shown, the stay-on-top forms are kept as ordinary windows, so that this form opens
  // above them, as a message box does.
  bool AboveStayOnTop = false;
  bool AlignClient = false;   // cover the screen's available geometry whenever shown, and
                              // again whenever it changes
  bool CentreOnShow = false;  // placed at the centre of the screen when shown
  TWindowState WindowState = TWindowState::Normal;
  TFont Font;
};

// The frame the window manager is asked for: the designed title-bar buttons, and the
// functions the program and the desktop need whatever the buttons (window_hints.h).
TFrameHints FrameHintsFor(const TFormDesign& design);

class TForm {
 public:
  explicit TForm(const TFormDesign& design);
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  QWidget* Widget() const;  // the top-level window
  QWidget* Client() const;  // the client area the controls sit on

  AnsiString Caption() const;
  void SetCaption(const AnsiString& caption);

  // Show and hide without waiting: no form is modal. Showing a form that is shown already
  // brings it forward: de-iconified, onto the current desktop, raised and with the keyboard.
  void Show();
  void Hide();
  bool Visible() const;

  // A close request, as from the window's close box: OnCloseQuery decides; a form that
  // closes is hidden, and the main form's close ends the message loop.
  void Close();

  TWindowState WindowState() const;
  void SetWindowState(TWindowState state);

  const TFont& Font() const;

  // Controls in creation order; by name, nullptr when there is none.
  const std::vector<TControl*>& Controls() const;
  TControl* FindControl(std::string_view name) const;

  TMainMenu* Menu() const;

  // An owned form is kept above its owner (as its transient window, or by staying on top) and
  // is hidden while the owner is minimised and shown again when it is restored; meanwhile it
  // still counts as Visible. The owner must outlive the ownership or end it first (an owner
  // that goes sets its owned forms free).
  void SetOwner(TForm* owner);
  TForm* Owner() const;

  // While a message box or a form designed AboveStayOnTop is open, the stay-on-top forms are
  // ordinary windows, so that the box is above them and has the keyboard; when the last such
  // window closes they are kept on top again. Calls nest and must pair.
  static void SuspendStayOnTop();
  static void ResumeStayOnTop();
  static bool StayOnTopSuspended();
  // The stay-on-top form shown last that is on the screen now, nullptr when there is none: the
  // window that a message box or a form designed AboveStayOnTop opens above, as its transient.
  static QWidget* TopStayOnTopWindow();
  // While a request from outside the program's windows is answered (a termination signal,
  // the session's end), the forms shown are asked for as the desktop's own command asks for a
  // window, since the user's last input went elsewhere. Calls nest and must pair.
  static void BeginOutsideRequest();
  static void EndOutsideRequest();
  // Whether the window system is now asked to keep this form above the others.
  bool KeptOnTop() const;
  // Whether the form is designed AboveStayOnTop: a form that asks, like a message box.
  bool AboveStayOnTop() const;

  // Run inside Application->CreateForm, after the constructor.
  std::function<void()> OnCreate;
  // Asked on every close request, from code or from outside; false keeps the form open.
  std::function<bool()> OnCloseQuery;

  // For the toolkit's controls and menu.
  void AddControl(TControl* control);
  void SetMenu(TMainMenu* menu);

 private:
  friend class FormWindow;  // the Qt window behind the form
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
