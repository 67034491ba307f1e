// Placewatch: where a site stands in the search results for a keyword.
#include <memory>

#include "app/GoogleU1.h"
#include "platform/Forms.h"

int main(int argc, char** argv) {
    platform::TApplication application(argc, argv);
    application.Title = "Placewatch";
    int result = 0;
    {
        auto form = std::make_unique<TForm1>();
        form->ShowCentered();
        result = application.Run();
    }  // the window is destroyed here, which saves the state files
    return result;
}
