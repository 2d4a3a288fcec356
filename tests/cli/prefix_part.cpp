// The part a prefix program loads from its own folder below lib.
extern "C" int prefix_part()
{
    return 42;
}
