// OpcTagServer: the OPC DA server of a station's parameters.
#include "opcserver/app.h"

int main(int argc, char** argv) { return opcserver::main(argc, argv); }
