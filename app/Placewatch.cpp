// Placewatch: where a site stands in the search results for a keyword.
#include <memory>

#include "app/GoogleU1.h"
#include "platform/Forms.h"

int main(int argc, char** argv) {
    platform::TApplication application(argc, argv);
    application.Title = "Placewatch";
    // Made before the window and kept through its save, so a signal then cannot cut the save short.
    platform::CloseOnSessionEnd sessionEnd;
    int result = 0;
    {
        auto form = std::make_unique<TForm1>();
        sessionEnd.Watch(form.get());
        form->ShowCentered();
        result = application.Run();
        sessionEnd.Watch(nullptr);
    }  // the window is destroyed here, which saves the state files
    return result;
}
