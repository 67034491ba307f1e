// The window's layout and the wiring of its handlers to its controls.
#include <algorithm>

#include "base/Files.h"
#include "platform/Dialogs.h"
#include "window/GoogleU1.h"
#include "window/Links.h"

using namespace base;
using namespace platform;

namespace {

// Handlers run from the event loop, which must never see an exception: a failure a command does
// not handle itself ends that command and is shown in the error box.
template <typename Fn>
void Guarded(Fn&& fn) {
    // The catch ends at this call: fn has already been unwound when the box opens, so its locals
    // are destroyed and any step it had not reached stays undone. Only exceptions derived from
    // std::exception are turned into a box.
    try {
        fn();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
}

const TAnchors kAll{true, true, true, true};
const TAnchors kTopRight{false, true, true, false};
const TAnchors kRightBottom{false, false, true, true};
const TAnchors kLeftTopRight{true, true, true, false};
const TAnchors kLeftRightBottom{true, false, true, true};
const TAnchors kLeftBottom{true, false, false, true};

std::unique_ptr<TButton> MakeButton(TWinControl* parent, const char* caption, int l, int t, int w,
                                    int h, TAnchors anchors) {
    auto b = std::make_unique<TButton>(parent, caption);
    b->SetBounds(l, t, w, h);
    b->SetAnchors(anchors);
    return b;
}

// As wide as its caption in the window's font.
std::unique_ptr<TLabel> MakeLabel(TWinControl* parent, const char* caption, int l, int t) {
    auto lb = std::make_unique<TLabel>(parent, caption);
    lb->SetBounds(l, t, lb->Width(), 13);
    return lb;
}

}  // namespace

// ---- The window --------------------------------------------------------------------------------

TForm1::TForm1() {
    // The order matters: wiring dereferences the controls and HTTPGet1, and FormCreate loads the
    // state files into the controls and, through LoadSettings, into pages_, which WireHandlers
    // makes.
    BuildLayout();
    WireHandlers();
    // FormCreate catches load failures itself; this guard covers the rest, such as setting the
    // focus. An exception leaving the constructor would also mean that the destructor never runs.
    Guarded([this] { FormCreate(); });
}

// unattended_ is const and must be set in the initializer, before WireHandlers passes it to
// PageSource.
TForm1::TForm1(Unattended) : unattended_(true) {
    BuildLayout();
    WireHandlers();
    destroyed_ = true;  // its caller decides which state file is written
}

TForm1::~TForm1() {
    // FormDestroy may have run before this; the flag keeps the state files from being written
    // twice. CloseHistory below needs no such flag, since it returns at once when the history is
    // not open.
    if (!destroyed_) FormDestroy();
    CloseHistory();  // also for a run without the window, which has no FormDestroy
    // The getter's callbacks hold this window, so it goes before the controls do.
    HTTPGet1.reset();
    DestroyWidgets();
}

// The parts keep the order the controls were always made in: a later sibling stacks above an
// earlier one ("Stop Search" lies over "Google Search").
void TForm1::BuildLayout() {
    SetCaption("Placewatch 1.1");
    SetDesignClientSize(457, 344);
    SetClientSize(457, 344);

    PageControl1 = std::make_unique<TPageControl>(this);
    PageControl1->SetBounds(0, 0, 329, 345);
    PageControl1->SetAnchors(kAll);
    TabSheet1 = PageControl1->AddPage("Mode 1");
    TabSheet2 = PageControl1->AddPage("Mode 2");

    BuildSideColumn();
    BuildMode1Page();
    BuildMode2Page();
    SetTabOrder({PageControl1.get(), Button6.get(), Button5.get(), Button4.get(), Button3.get(),
                 Button2.get()});
    NameControls();
    LimitSize();
    BuildComponents();
}

// The buttons and labels beside the pages.
void TForm1::BuildSideColumn() {
    Button6 = MakeButton(this, "Home Page", 348, 32, 91, 23, kTopRight);
    Button5 = MakeButton(this, "E-mail contact", 348, 72, 91, 23, kTopRight);
    Button4 = MakeButton(this, "Visit Google", 348, 152, 91, 23, kTopRight);
    Button3 = MakeButton(this, "Help", 348, 192, 91, 23, kTopRight);
    Button2 = MakeButton(this, "Exit", 348, 232, 91, 23, kTopRight);
    Label7 = std::make_unique<TLabel>(this, window::links::Copyright);
    Label7->SetBounds(336, 296, 115, 13);
    Label7->SetAnchors(kRightBottom);
    // Where this copy keeps what the user typed: beside it, or in the user's data folder.
    Label7->SetHint("State folder: " + PathForMessage(StateFolder()));
    Label8 = std::make_unique<TLabel>(this, window::links::PublisherSiteShown);
    Label8->SetBounds(336, 312, 117, 13);
    Label8->SetAnchors(kRightBottom);
    Label8->SetLinkStyle();
}

void TForm1::BuildMode1Page() {
    TTabSheet* s1 = TabSheet1;
    Label1 = MakeLabel(s1, "Your URL", 16, 20);
    ComboBox2 = std::make_unique<TComboBox>(s1, TComboBox::Style::Editable);
    ComboBox2->SetBounds(80, 16, 225, 21);
    ComboBox2->SetAnchors(kLeftTopRight);
    Label2 = MakeLabel(s1, "Keyword", 16, 52);
    ComboBox1 = std::make_unique<TComboBox>(s1, TComboBox::Style::Editable);
    ComboBox1->SetBounds(80, 48, 225, 21);
    ComboBox1->SetAnchors(kLeftTopRight);
    Label3 = MakeLabel(s1, "Check first", 16, 84);
    Edit1 = std::make_unique<TEdit>(s1, "10");
    Edit1->SetBounds(80, 80, 33, 21);
    UpDown1 = std::make_unique<TUpDown>(s1, Edit1.get(), 1, 100, 10);
    UpDown1->SetBounds(113, 80, 15, 21);
    Label5 = MakeLabel(s1, "pages", 136, 84);
    Button1 = MakeButton(s1, "Google Search", 200, 79, 105, 23, kTopRight);
    Button13 = MakeButton(s1, "Stop Search", 200, 79, 105, 23, kTopRight);
    Button13->Hide();
    Label6 = MakeLabel(s1, "Top", 8, 112);
    ProgressBar1 = std::make_unique<TProgressBar>(s1, 0, 100);
    ProgressBar1->SetBounds(80, 112, 225, 9);
    ProgressBar1->SetAnchors(kLeftTopRight);
    ListView1 = std::make_unique<TListView>(s1, TListView::Selection::Single, true, false);
    ListView1->SetBounds(8, 128, 297, 73);
    ListView1->SetAnchors(kAll);
    ListView1->AddColumn("N", 50);
    ListView1->AddColumn("Link", -1);
    Label4 = MakeLabel(s1, "Notes", 8, 208);
    Label4->SetAnchors(kLeftBottom);
    Memo1 = std::make_unique<TMemo>(s1, "Enter any notes here ...");
    Memo1->SetBounds(8, 224, 297, 81);
    Memo1->SetAnchors(kLeftRightBottom);
    // Beside "Notes", under the links it reports on, in line with the fields above.
    Label12 = std::make_unique<TLabel>(s1, "");
    Label12->SetBounds(80, 208, 225, 13);
    Label12->SetAnchors(kLeftRightBottom);
    Label12->Hide();
    s1->SetTabOrder({ComboBox2.get(), ComboBox1.get(), Edit1.get(), Button1.get(), ListView1.get(),
                     Memo1.get(), UpDown1.get(), ProgressBar1.get(), Button13.get()});
}

void TForm1::BuildMode2Page() {
    TTabSheet* s2 = TabSheet2;
    Label9 = MakeLabel(s2, "Your URL", 16, 20);
    ComboBox3 = std::make_unique<TComboBox>(s2, TComboBox::Style::DropDownList);
    ComboBox3->SetBounds(80, 16, 137, 21);
    ComboBox3->SetAnchors(kLeftTopRight);
    Button10 = MakeButton(s2, "Add URL...", 230, 15, 75, 23, kTopRight);
    Label10 = MakeLabel(s2, "Check first", 16, 52);
    Edit2 = std::make_unique<TEdit>(s2, "10");
    Edit2->SetBounds(80, 48, 33, 21);
    UpDown2 = std::make_unique<TUpDown>(s2, Edit2.get(), 1, 100, 10);
    UpDown2->SetBounds(113, 48, 15, 21);
    Label11 = MakeLabel(s2, "pages", 136, 52);
    Button7 = MakeButton(s2, "Google Search", 200, 47, 105, 23, kTopRight);
    Button12 = MakeButton(s2, "Stop Search", 200, 47, 105, 23, kTopRight);
    Button12->Hide();
    ProgressBar2 = std::make_unique<TProgressBar>(s2, 0, 100);
    ProgressBar2->SetBounds(8, 84, 297, 9);
    ProgressBar2->SetAnchors(kLeftTopRight);
    ListView2 = std::make_unique<TListView>(s2, TListView::Selection::Multiple, false, true);
    ListView2->SetBounds(8, 104, 297, 169);
    ListView2->SetAnchors(kAll);
    ListView2->AddColumn("Keyword", 120);
    ListView2->AddColumn("Position", 50);
    ListView2->AddColumn("Best", 50);
    ListView2->AddColumn("Date", 60);
    ListView2->AddShownColumn("Change", 50);
    // Above the bar, in the room between it and the spinner's row.
    Label13 = std::make_unique<TLabel>(s2, "");
    Label13->SetBounds(8, 70, 297, 13);
    Label13->SetAnchors(kLeftTopRight);
    Label13->Hide();
    Button8 = MakeButton(s2, "Add keyword...", 16, 284, 89, 23, kLeftBottom);
    Button9 = MakeButton(s2, "Delete", 112, 284, 57, 23, kLeftBottom);
    Button11 = MakeButton(s2, "Clear", 176, 284, 57, 23, kLeftBottom);
    s2->SetTabOrder({ComboBox3.get(), Button10.get(), Edit2.get(), Button7.get(), ListView2.get(),
                     Button8.get(), Button9.get(), Button11.get(), UpDown2.get(),
                     ProgressBar2.get(), Button12.get()});
}

// What a screen reader calls each field, and where each label's mnemonic leads.
void TForm1::NameControls() {
    Label1->SetFocusControl(ComboBox2.get());
    Label2->SetFocusControl(ComboBox1.get());
    Label3->SetFocusControl(Edit1.get());
    Label5->SetFocusControl(UpDown1.get());
    Label6->SetFocusControl(ProgressBar1.get());
    Label4->SetFocusControl(Memo1.get());
    Label9->SetFocusControl(ComboBox3.get());
    Label10->SetFocusControl(Edit2.get());
    Label11->SetFocusControl(UpDown2.get());
    UpDown1->SetAccessibleName("Check first pages");
    UpDown2->SetAccessibleName("Check first pages");
    ListView1->SetAccessibleName("Result links");
    ListView2->SetAccessibleName("Keywords");
    ProgressBar2->SetAccessibleName("Progress");
    PageControl1->SetAccessibleName("Mode");
    Label8->SetAccessibleName(std::string("Publisher's site ") + window::links::PublisherSiteShown);
}

void TForm1::LimitSize() {
    // Smaller than this, the search buttons would cover the "pages" labels and the copyright
    // would cover "Exit"; the labels' widths come from the font.
    const int narrowest = 457 - (Button1->Left() - (Label5->Left() + Label5->Width()));
    const int lowest = 344 - (Label7->Top() - (Button2->Top() + Button2->Height()));
    SetMinimumSize(std::max(400, narrowest), std::max(300, lowest));
}

// The window's parts that are not controls on it.
void TForm1::BuildComponents() {
    PopupMenu1 = std::make_unique<TPopupMenu>();
    PopupMenu2 = std::make_unique<TPopupMenu>();
    PopupMenu3 = std::make_unique<TPopupMenu>();
    Timer1 = std::make_unique<TTimer>();
    Timer1->SetInterval(250);
    SaveDialog1 = std::make_unique<TSaveDialog>();
    SaveDialog1->Title = "Export";
    SaveDialog1->Filter = "Excel files (*.csv)|*.csv";
    SaveDialog1->DefaultExt = ".csv";
    HTTPGet1 = checking::MakeSearchClient();
}

void TForm1::WireHandlers() {
    pages_ = std::make_unique<checking::PageSource>(*HTTPGet1, unattended_);
    auto handler = [this](void (TForm1::*method)()) {
        return [this, method] { Guarded([&] { (this->*method)(); }); };
    };
    Button6->OnClick = handler(&TForm1::Button6Click);
    Button5->OnClick = handler(&TForm1::Button5Click);
    Button4->OnClick = handler(&TForm1::Button4Click);
    Button3->OnClick = handler(&TForm1::Button3Click);
    Button2->OnClick = handler(&TForm1::Button2Click);
    Label8->OnClick = handler(&TForm1::Label8Click);
    Button1->OnClick = handler(&TForm1::Button1Click);
    Button13->OnClick = handler(&TForm1::Button13Click);
    Button7->OnClick = handler(&TForm1::Button7Click);
    Button12->OnClick = handler(&TForm1::Button12Click);
    Button8->OnClick = handler(&TForm1::Button8Click);
    Button9->OnClick = handler(&TForm1::Button9Click);
    Button10->OnClick = handler(&TForm1::Button10Click);
    Button11->OnClick = handler(&TForm1::Button11Click);
    ComboBox3->OnClick = handler(&TForm1::ComboBox3Click);
    ComboBox3->OnKeyDown = [this](int& key) { Guarded([&] { ComboBox3KeyDown(key); }); };
    ListView1->OnDblClick = handler(&TForm1::ListView1DblClick);
    PageControl1->OnChanging = [this](bool& allow) { PageControl1Changing(allow); };
    OnCloseQuery = [this](bool& canClose) { FormCloseQuery(canClose); };

    PopupMenu1->AddItem("Visit URL", handler(&TForm1::ListView1DblClick));
    TPopupMenu* export1 = PopupMenu1->AddSubmenu("Export");
    export1->AddItem("Clipboard", handler(&TForm1::Clipboard1Click));
    export1->AddItem("File...", handler(&TForm1::File1Click));
    PopupMenu1->AddItem("History...", handler(&TForm1::History1Click));
    PopupMenu1->AddItem("Search settings...", handler(&TForm1::SearchSettings1Click));
    TPopupMenu* export2 = PopupMenu2->AddSubmenu("Export");
    export2->AddItem("Clipboard", handler(&TForm1::Clipboard2Click));
    export2->AddItem("File...", handler(&TForm1::File2Click));
    PopupMenu2->AddItem("History...", handler(&TForm1::History2Click));
    PopupMenu2->AddItem("Search settings...", handler(&TForm1::SearchSettings2Click));
    PopupMenu2->AddItem("Add keywords...", handler(&TForm1::AddKeywords1Click));
    PopupMenu3->AddItem("Delete site...", handler(&TForm1::DeleteSite1Click));
    PopupMenu2->AddItem("Schedule daily checks...", handler(&TForm1::ScheduleChecks2Click));
    ListView1->SetPopupMenu(PopupMenu1.get());
    ListView2->SetPopupMenu(PopupMenu2.get());
    ComboBox3->SetPopupMenu(PopupMenu3.get());
    Timer1->OnTimer = handler(&TForm1::Timer1Timer);

    HTTPGet1->OnDoneString = [this](THTTPGet* sender, const std::string& result) {
        HTTPGet1DoneString(sender, result);
    };
    HTTPGet1->OnError = [this](THTTPGet* sender) { HTTPGet1Error(sender); };
}
