// The viewer's entry. There are no command-line options: the arguments go to
// the application object (and to the language restart).

#include <View/Program.h>

#include <QApplication>

#include <csignal>

#include <signal.h>

int main(int argc, char** argv)
{
    // A launcher that ignores SIGCHLD hands that on through exec: the kernel
    // would then reap the program's children (the file checker's helpers) as
    // they end, behind the program's back, and a number it still holds for
    // one could name another process by the time it signals it. The program
    // awaits its children itself.
    std::signal(SIGCHLD, SIG_DFL);
    // Nor does the program keep a signal mask its launcher handed on: with
    // TERM blocked it would miss the desktop's request to end, and be killed
    // later without saving what it keeps at its end. No thread runs yet, so
    // the mask set here is every thread's.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    Vistrel::View::prepareApplication();
    QApplication application(argc, argv);
    return Vistrel::View::runProgram();
}
