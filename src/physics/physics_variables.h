// The phy_* built-in instance variables.
#pragma once

// Registers them in their fixed order (between async_load and display_aa).
void Physics_RegisterInstanceVariables();
