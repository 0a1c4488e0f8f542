// The planted module's layer: the one function it binds to by name.
namespace orvo::planted {

int layer_value(int size) { return size + 1; }

}  // namespace orvo::planted
