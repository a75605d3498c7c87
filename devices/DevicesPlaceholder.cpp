// Keeps the library non-empty until its first component lands; remove then.
namespace devices_placeholder {
int unused = 0;
}
