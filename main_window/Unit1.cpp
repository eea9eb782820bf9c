/*
 * Draws a rounded square and an ellipse straight onto the form's canvas, with pauses between the
 * colours. FormPaint runs the whole sequence at each call and then shows Button1. Pressing Button1
 * enables Timer1, whose tick clicks Button2, and Button2Click recolours a circle and disables the
 * timer again.
 */
#include "Unit1.h"

#include "forms/Screen.h"
#include "system/SystemCalls.h"

// The handlers reach the form through this pointer, not through this, so it must be set before
// FormCreate runs.
TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {}

const TPublishedTable& TForm1::Published() const {
    // Built on the first call and shared by all instances, as the entries are pointers to members,
    // not to one form's fields.
    static const TPublishedTable table{
        "TForm1",
        {
            PublishedField("Button1", &TForm1::Button1),
            PublishedField("Button2", &TForm1::Button2),
            PublishedField("Timer1", &TForm1::Timer1),
            PublishedField("Memo1", &TForm1::Memo1),
        },
        {
            PublishedMethod("FormCreate", &TForm1::FormCreate),
            PublishedMethod("Button1Click", &TForm1::Button1Click),
            PublishedMethod("Button2Click", &TForm1::Button2Click),
            PublishedMethod("FormPaint", &TForm1::FormPaint),
            PublishedMethod("Timer1Timer", &TForm1::Timer1Timer),
        },
    };
    return table;
}

void TForm1::FormCreate(TObject* /*Sender*/) {
    Form1->Top = 0;
    Form1->Left = 0;
    Form1->Width = Screen->Width;
    Form1->Height = Screen->Height;
    Button2->Visible = false;
}

void TForm1::Button1Click(TObject* /*Sender*/) {
    Timer1->Enabled = true;
}

void TForm1::Button2Click(TObject* /*Sender*/) {
    // The circle's box covers the right two thirds of FormPaint's ellipse, x 100 to 200 out of 50
    // to 200. The three sleeps hold the calling thread for at least 600 ms.
    Form1->Canvas->Brush->Color = clLime;
    Form1->Canvas->Brush->Style = bsSolid;
    Form1->Canvas->Ellipse(100, 100, 200, 200);
    Sleep(200);
    Form1->Canvas->Brush->Color = clBlue;
    Form1->Canvas->Brush->Style = bsSolid;
    Form1->Canvas->Ellipse(100, 100, 200, 200);
    Sleep(200);
    Form1->Canvas->Brush->Color = clYellow;
    Form1->Canvas->Brush->Style = bsSolid;
    Form1->Canvas->Ellipse(100, 100, 200, 200);
    Sleep(200);
    Form1->Canvas->Brush->Color = clWhite;
    Form1->Canvas->Brush->Style = bsSolid;
    Form1->Canvas->Ellipse(100, 100, 200, 200);
    Timer1->Enabled = false;
}

void TForm1::FormPaint(TObject* /*Sender*/) {
    // Paired with the ShowCursor(TRUE) below; a return in between would leave the hide unmatched.
    ShowCursor(FALSE);
    Form1->Canvas->Brush->Color = clRed;
    Form1->Canvas->Brush->Style = bsSolid;
    Form1->Canvas->RoundRect(20, 20, 200, 200, 20, 20);
    Sleep(200);
    Form1->Canvas->Brush->Color = clBlue;
    Form1->Canvas->Brush->Style = bsSolid;
    Form1->Canvas->Ellipse(50, 100, 200, 200);
    Sleep(200);
    Form1->Canvas->Brush->Color = clYellow;
    Form1->Canvas->Brush->Style = bsSolid;
    Form1->Canvas->Ellipse(50, 100, 200, 200);
    Sleep(200);
    Form1->Canvas->Brush->Color = clWhite;
    Form1->Canvas->Brush->Style = bsSolid;
    Form1->Canvas->Ellipse(50, 100, 200, 200);
    ShowCursor(TRUE);
    Button1->Visible = true;
}

void TForm1::Timer1Timer(TObject* /*Sender*/) {
    Button2->Click();
}
