// Script vertex buffers (the parts the device layer calls).
#pragma once

// Graphics shutdown: the device buffers of frozen vertex buffers are released.
void VertexBuffer_ReleaseDeviceBuffers();
