// The base of the program's windows: context help keyed by the classic class
// name (F1 opens the focused control's topic), and classic modal results.
#pragma once

#include "foundation/controls/BaseForm.h"

#include <QDialog>
#include <QPointer>

#include <memory>

#include <string>

namespace km {

class Help;

// The help the windows open topics with: the program sets its own at start,
// tests a recording one. Without one, help requests show nothing.
Help* applicationHelp();
void setApplicationHelp(Help* help);

// Help behaviour of a window, for any Qt window class (dialogs derive from
// TfrmBase; a main window may mix this in directly).
class FormHelp : public HelpOwner {
public:
    // `className` is the window's classic class name ("TfrmViewFile"): its
    // hash is the help context, so it must never change.
    explicit FormHelp(std::string className);

    // Added after "_" to the help name when not empty (a page, a subject).
    std::string HelpSubject;

    std::string GetHelpName() const override;
    // The subject of a control's help; windows with pages name the active page.
    virtual std::string GetHelpSubject(QWidget* control) const;
    // May replace the control before its subject is taken.
    virtual void AdjustHelpControl(QWidget*& control) const;
    virtual HelpContext GetHelpContext(QWidget* control) const;

protected:
    // Makes F1 in `window` show the help of the focused control.
    void installHelpKey(QWidget* window);

private:
    std::string m_className;
};

// The control's topic, else the window's class-name topic, else the default
// topic; true when one was shown.
bool ShowControlHelp(FormHelp& form, QWidget* control);
bool ShowFormHelp(FormHelp& form);

// Gives the keyboard focus back to the control that had it when the guard
// was made, unless the focus has meanwhile gone to another window: a box or
// dialog that closes leaves the window that opened it ready for keys.
class FocusReturn {
public:
    FocusReturn();
    ~FocusReturn();
    FocusReturn(const FocusReturn&) = delete;
    FocusReturn& operator=(const FocusReturn&) = delete;

    // Called when the window `closing` goes away.
    void restore(const QWidget* closing);

private:
    QPointer<QWidget> m_focus;
    QPointer<QWidget> m_window;
};

// Makes a window at least as large as its layout needs, so every text fits
// at the font in use (a minimum size set by hand may be too small for a
// larger font). Windows without a layout keep their size.
void FitToLayout(QWidget& window);

// A dialog of the program. exec() returns the classic modal results: mrOk
// (equal to QDialog::Accepted) from accept(), and mrCancel when the dialog is
// closed by Escape or its close box. It opens at least as large as its
// layout needs. Where it would open on an option of a set of choices
// (radio buttons), it opens on the one chosen: Space there would change the
// choice. When it closes, the focus goes back to
// the control of the window that opened it. Placed as a page inside another
// dialog, it leaves Enter and Escape to that dialog.
class TfrmBase : public QDialog, public FormHelp {
    Q_OBJECT
public:
    explicit TfrmBase(std::string className, QWidget* parent = nullptr);
    ~TfrmBase() override;

    void reject() override;
    // Opens on the chosen option of a set of choices, never on another one.
    void setVisible(bool visible) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::unique_ptr<FocusReturn> m_focusReturn;
};

} // namespace km
