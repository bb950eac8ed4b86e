// The floor for the board's start-up: Qt's own start-up plus one raw read of a file.
#include <QApplication>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const int fd = ::open(argv[1], O_RDONLY);
    std::vector<char> buffer(1 << 20);
    std::size_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
        total += std::size_t(n);
    ::close(fd);
    return total > 0 ? 0 : 1;
}
