#pragma once

namespace kavrel {

// The start-up sequence: refuses a second instance, sets AppPath and PhotoPath, prepares the
// photo folder and opens the editor (OpenEditor). Returns true when the event loop should run;
// on the refusal and the error path the process has been ended (EndProcess).
bool Main();

} // namespace kavrel
