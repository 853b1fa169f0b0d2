// A GL program linked straight from two GLSL texts, for the raw-GL baselines that benchmarks
// run beside the engine's drawing on the same context.
#pragma once
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>

inline GLuint Bench_RawProgram(const char* vertexText, const char* fragmentText)
{
    GLuint program = glCreateProgram();
    const char* texts[2] = {vertexText, fragmentText};
    const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    for (int i = 0; i < 2; ++i) {
        GLuint s = glCreateShader(kinds[i]);
        glShaderSource(s, 1, &texts[i], nullptr);
        glCompileShader(s);
        glAttachShader(program, s);
        glDeleteShader(s);
    }
    glLinkProgram(program);
    return program;
}
