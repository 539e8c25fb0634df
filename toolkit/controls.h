// SPDX-License-Identifier: GPL-3.0-or-later
// The controls the forms are made of. Each is created by its form's constructor at its
// designed place; the form owns it. Texts are Windows-1250 bytes.
#pragma once

#include <functional>
#include <string>

#include "toolkit/forms.h"

class QWidget;

class TControl {
 public:
  virtual ~TControl();
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  const std::string& Name() const;
  QWidget* Widget() const;
  TForm* Owner() const;

  TBounds Bounds() const;  // as designed
  int TabOrder() const;    // -1 for controls outside the tab order

  bool Enabled() const;
  void SetEnabled(bool enabled);
  // A hidden control is never shown; a visible one shows while its form does.
  bool Visible() const;
  void SetVisible(bool visible);

  const TFont& Font() const;  // the form's font unless set
  void SetFont(const TFont& font);

  void SetFocus();

  // What a screen reader announces the control by; empty unless set (a field named by a
  // label gets the label's caption, see TLabel::SetFocusControl).
  AnsiString AccessibleName() const;
  void SetAccessibleName(const AnsiString& name);

  // The control whose widget `widget` is; nullptr for any other widget.
  static TControl* Of(const QWidget* widget);

 protected:
  TControl(TForm* owner, std::string name, TBounds bounds, int tabOrder, QWidget* widget);

 private:
  TForm* owner_;
  std::string name_;
  TBounds bounds_;
  int tabOrder_;
  QWidget* widget_;
  TFont font_;
  bool visible_ = true;
};

class TLabel : public TControl {
 public:
  TLabel(TForm* owner, std::string name, TBounds bounds, const AnsiString& caption);
  AnsiString Caption() const;
  void SetCaption(const AnsiString& caption);

  // The control this label names: a screen reader announces it by the label's caption, now
  // and after every change of the caption. nullptr for a label that names nothing.
  void SetFocusControl(TControl* control);
  TControl* FocusControl() const;

 private:
  TControl* focusControl_ = nullptr;
};

// What the single-line and the multi-line edit share. While the user has not changed what
// SetText put in, Text() gives back exactly those bytes, whatever the widget made of them.
class TTextEntry : public TControl {
 public:
  AnsiString Text() const;
  void SetText(const AnsiString& text);
  void Clear();
  bool ReadOnly() const;
  void SetReadOnly(bool readOnly);

 protected:
  TTextEntry(TForm* owner, std::string name, TBounds bounds, int tabOrder, QWidget* widget);

 private:
  // The widget's side: what it holds, read as the user's text; putting a text in; emptying.
  virtual AnsiString WidgetText() const = 0;
  virtual void PutText(const AnsiString& text) = 0;
  virtual void ClearWidget() = 0;

  AnsiString given_;  // the bytes of the last SetText
  AnsiString shown_;  // what the widget held right after it, read as the user's text
};

// A single-line edit. Characters outside Windows-1250 are refused as typed or pasted.
class TEdit : public TTextEntry {
 public:
  TEdit(TForm* owner, std::string name, TBounds bounds, int tabOrder);

 private:
  AnsiString WidgetText() const override;
  void PutText(const AnsiString& text) override;
  void ClearWidget() override;
};

// A multi-line edit: word wrap, no scroll bars, Enter inserts a line break, Tab moves the
// focus on. What the user types has CR LF between lines; a text that SetText put in and the
// user has not changed comes back byte for byte, whatever its line breaks (CR LF, a lone CR
// or a lone LF). Characters outside Windows-1250 are refused.
class TMemo : public TTextEntry {
 public:
  TMemo(TForm* owner, std::string name, TBounds bounds, int tabOrder);

 private:
  AnsiString WidgetText() const override;
  void PutText(const AnsiString& text) override;
  void ClearWidget() override;
};

// A single-selection, unsorted list. OnClick runs for every change of selection the user
// makes with the mouse or the keyboard, never for one made from code.
class TListBox : public TControl {
 public:
  TListBox(TForm* owner, std::string name, TBounds bounds, int tabOrder);
  void Clear();
  void Add(const AnsiString& item);
  int Count() const;
  AnsiString Item(int index) const;
  int ItemIndex() const;  // -1 without a selection
  void SetItemIndex(int index);
  void SetItemHeight(int pixels);
  std::function<void()> OnClick;
};

class TButton : public TControl {
 public:
  TButton(TForm* owner, std::string name, TBounds bounds, int tabOrder, const AnsiString& caption);
  AnsiString Caption() const;
  // Runs OnClick directly, whether or not the button is enabled or visible; an exception
  // leaves Click() to its caller.
  void Click();
  std::function<void()> OnClick;
};
