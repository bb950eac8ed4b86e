// The floor for the board's start-up: Qt's own start-up plus one raw read of a file. With
// --without-qt, the raw read alone.
#include <QApplication>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
    const char *const path = argv[1];
    std::unique_ptr<QApplication> app;
    if (argc < 3 || std::strcmp(argv[2], "--without-qt") != 0)
        app = std::make_unique<QApplication>(argc, argv);
    const int fd = ::open(path, O_RDONLY);
    std::vector<char> buffer(1 << 20);
    std::size_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
        total += std::size_t(n);
    ::close(fd);
    return total > 0 ? 0 : 1;
}
