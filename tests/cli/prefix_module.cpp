// The module a prefix program loads from its own folder below lib.
extern "C" int prefix_module()
{
    return 42;
}
