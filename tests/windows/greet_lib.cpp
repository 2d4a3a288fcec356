// A DLL of a program's own, which it imports and keeps beside itself.
extern "C" __declspec(dllexport) int greetValue()
{
    return 42;
}
