/*
 * Declares a form that offers its controls and handlers by name through Published, and the global
 * pointer its handlers draw through.
 */
#pragma once
// Unit1: the main window of the program.

#include "controls/Button.h"
#include "controls/Memo.h"
#include "forms/Form.h"
#include "timers/Timer.h"

using namespace platform;

class TForm1 : public TForm {
public:  // published
    // These four stay null through construction, so use them only once they are assigned.
    TButton* Button1 = nullptr;
    TButton* Button2 = nullptr;
    TTimer* Timer1 = nullptr;
    TMemo* Memo1 = nullptr;
    void FormCreate(TObject* Sender);
    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void FormPaint(TObject* Sender);
    void Timer1Timer(TObject* Sender);

public:
    explicit TForm1(TComponent* Owner);
    const TPublishedTable& Published() const override;
};

extern TForm1* Form1;
