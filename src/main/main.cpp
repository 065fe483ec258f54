#include "app/run.h"

int main(int argc, char** argv) { return kc::app::run(argc, argv); }
