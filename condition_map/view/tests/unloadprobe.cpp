// A process that loads the library named by its argument, has it paint the map's view, unloads it
// and only then ends its application, as a host unloads a device library before it ends. It prints
// "painted <width>" once the library is gone; it ends with 0 when the application ended cleanly.
#include <QApplication>

#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    QApplication app(argc, argv);
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    auto paint = reinterpret_cast<int (*)()>(dlsym(library, "paintConditionMapView"));
    if (!paint)
        return 4;
    const int width = paint();
    if (dlclose(library) != 0)
        return 5;
    std::printf("painted %d\n", width);
    std::fflush(stdout);
    return 0;
}
