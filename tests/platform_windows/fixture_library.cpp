// A library of the test's own, loaded by the child program so that its
// module list holds a DLL at a known path.
extern "C" __declspec(dllexport) int vtFixtureAnswer()
{
    return 42;
}
