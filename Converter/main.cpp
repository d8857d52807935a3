#include "Converter/App.h"

#include <iostream>

// Standard output may be a pipe whose reader quits early (`cratevert | head`)
// or a file on a full drive. Its writes then fail, without a signal
// (App::init ignores SIGPIPE), and the stream drops all further text: the
// run goes on to its end, standard error still carries the error lines, and
// the result is that of the conversion.
int main(int argc, const char** argv)
{
    App app;
    std::cout << "************************ Cratevert ************************" << std::endl << "init ... "
              << std::flush;
    if (!app.init()) {
        std::cout << "error during init process ... closing application " << std::endl;
        return -1;
    }
    std::cout << "done" << std::endl;

    const int result = app.run(argc, argv);
    if (result == 0)
        std::cout << "program successfully finished ! ... " << std::flush;
    else if (result == 3)
        std::cout << "program aborted due to user interruption ! ... " << std::flush;
    else
        std::cerr << "program aborted ! error [" << result << "] occured ! ... " << std::flush;

    app.deInit();
    return result;
}
