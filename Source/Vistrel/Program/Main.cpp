// The viewer's entry. There are no command-line options: the arguments go to
// the application object (and to the language restart).

#include <View/Program.h>

#include <QApplication>

int main(int argc, char** argv)
{
    Vistrel::View::prepareApplication();
    QApplication application(argc, argv);
    return Vistrel::View::runProgram();
}
