// A library without the registration entry point.
extern "C" int VeltraneNotARegistration() {
    return 1;
}
