#pragma once

// The dialogs the application has open, as the program ends with no one there to answer them.
//
// Thread: GUI, after the QApplication exists.
namespace glimra::ui {

// Ends every modal dialog that is open (file choosers, sheets, alerts, message boxes) as its Escape
// key would: each is rejected and reports that in its finished signal, so the code that showed it
// goes on as if the user had dismissed it. A dialog that runs its own event loop (exec) returns
// from it once control goes back to that loop, after this returns. Dialogs that are not modal stay.
void dismissModalDialogs();

}  // namespace glimra::ui
